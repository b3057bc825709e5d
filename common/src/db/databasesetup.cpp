#include "databasesetup.h"
#include "constants.h"
#include "dbconnectionpool.h"
#include "global.h"
#include "hintent.h"
#include "logger.h"
#include "retcode.h"

#include <QDir>

namespace {

constexpr char DatabaseFile[] = "qarn.pdb";
constexpr char DatabaseLogFile[] = "database.log";

/// Without this test the database would land in the working directory or under the root folder.
bool hasWorkTree()
{
    return CGlobal::gp_logger && CGlobal::g_engineTmpDir.isAbsolute() && CGlobal::g_engineTmpDir.exists();
}

} // namespace

QString versionFolderName(const QString& version)
{
    return QString(version).replace('.', '_');
}

QString databasePath(const QString& versionFolder)
{
    return QDir(CGlobal::g_engineTmpDir.canonicalPath()).absoluteFilePath(versionFolder + '/' + DatabaseFile);
}

int CGlobal::setDatabase()
{
    const QString folder = versionFolderName(QarnVersion::Number);
    if (!hasWorkTree() || !g_engineTmpDir.mkpath(folder)) {
        const QString message = QString("Failed to the create the database version folder %1 in directory %2")
                                    .arg(folder, g_engineTmpDir.absolutePath());
        LOG_ERROR(message);
        printOnConsole(message, /*newline=*/true);
        initiateShutDown();
        return RetCode::Failed;
    }

    CDBConnectionPool::getInstance().setFileName(databasePath(folder));
    CHIntent::initializeDataBase();
    gp_logger->registerLogFile(g_engineTmpDir.absoluteFilePath(DatabaseLogFile), "Database Log");
    return RetCode::Ok;
}
