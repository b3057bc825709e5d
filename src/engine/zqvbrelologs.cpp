// Collecting the logs of an operation into one archive.

#include "zqvbreloadapter.h"

#include "constants.h"
#include "global.h"
#include "textutil.h"
#include "zqvbreloprivate.h"

#include <QRegularExpression>

#include <optional>

using namespace BreloPrivate;

namespace {

constexpr int ScriptTimeoutMs = inMilliseconds(5min);
constexpr int ArchivesKept = 6;

/// The folder whose script is to run; the archive appears there too.
std::optional<QDir> findScriptFolder(const QString& zqvbreloDir, bool useStagedScript)
{
    const QDir staged(zqvbreloDir);
    const bool hasStagedScript = staged.exists(GATHERLOGS_SCRIPT);
    const bool hasOwnScript = CGlobal::g_qarnBinDir.exists(GATHERLOGS_SCRIPT);
    LOG_INFO(QString("file exists %1\n").arg(int{hasStagedScript}));
    LOG_INFO(QString("app file exists %1").arg(int{hasOwnScript}));

    if (useStagedScript && hasStagedScript)
        return staged;
    if (hasOwnScript)
        return CGlobal::g_qarnBinDir;
    return std::nullopt;
}

/// The update manager writes into a folder of its own below the one that its input file names.
QString debugLogDirectory(const QString& fallback)
{
    const QString workTree = CGlobal::g_tmpDir.canonicalPath();
    if (workTree.isEmpty())
        LOG_INFO(QString("TEMP path is empty passing %1 as debuglogdir to gatherlog").arg(fallback));
    QString directory = (workTree.isEmpty() ? fallback : workTree) + '/' + BRELO;
    LOG_INFO(QString("Path for brelo debug log directory: %1").arg(oneLine(directory)));
    return directory;
}

/// The name of the archive that the script has made; empty when it made none.
QString runScript(const QDir& folder, const QStringList& arguments)
{
    const QString program = folder.absoluteFilePath(GATHERLOGS_SCRIPT);
    LOG_INFO(QString("In gatherlogs(); programName=%1 argList=%2").arg(program, arguments.join(' ')));
    // A script that a signal ended has still made the archive that it named; only one that did not run,
    // or ran out of time, has not.
    QByteArray output;
    QByteArray error;
    int exitCode = 0;
    if (!CGlobal::runProcess(folder.absolutePath(), program, arguments, output, error, exitCode,
                             ScriptTimeoutMs)) {
        LOG_WARN("Error while running gatherlogs process");
        return {};
    }

    // A name ends with its line: a script may well mention the archive twice.
    const QRegularExpression archiveName(
        "(ZQVBRELO_Logs_.+zip|ZQVBRELO_Logs_.+tar.gz|BRELO_QARN_Logs_.+zip|BRELO_QARN_Logs_.+tar.gz)");
    QString name = archiveName.match(QString::fromUtf8(output)).captured();
    if (!isPlainFileName(name)) {
        LOG_WARN("Error while locating logs file \n");
        return {};
    }
    return name;
}

void moveToLogs(const QDir& source, const QString& operation)
{
    const QString logFolder = CGlobal::g_engineTmpDir.absoluteFilePath("logs");
    if (CGlobal::copyFolder(source.absolutePath(), logFolder, {operation + "_*BRELO_QARN_Logs_*.tar.gz"},
                            /*recursive=*/false, /*ownerExecutable=*/false, /*moveFiles=*/true,
                            /*exclusions=*/{}, /*timeoutMs=*/0))
        LOG_INFO(QString("Gatherlogs copied to %1 directory successfully\n").arg(logFolder));
    else
        LOG_ERROR("Gatherlogs copy failed\n");

    const QFileInfoList newestFirst = QDir(logFolder).entryInfoList(
        {"*_*BRELO_QARN_Logs_*.zip", "*_*BRELO_QARN_Logs_*.tar.gz"}, QDir::Files, QDir::Time);
    for (const QFileInfo& archive : newestFirst.mid(ArchivesKept))
        CGlobal::deleteFile(archive.filePath());
}

} // namespace

bool CZQVBRELOAdapter::gatherLogs(const QString& operation, bool useStagedScript, bool moveToLogFolder,
                                  const QString& zqvbreloDir, QString& archivePath, bool withOwnLogs,
                                  bool withDebugLogDir)
{
    const std::optional<QDir> folder = findScriptFolder(zqvbreloDir, useStagedScript);
    if (!folder) {
        LOG_WARN("Unable to collect logs ; gatherlogs file doesn't exist \n");
        return false;
    }

    QStringList arguments;
    if (withDebugLogDir)
        arguments << "--debuglogdir" << debugLogDirectory(zqvbreloDir);
    if (withOwnLogs)
        arguments << "-qarnlogs";
    const QString archive = runScript(*folder, arguments);
    if (archive.isEmpty())
        return false;

    const QString newPath = folder->absoluteFilePath(QString("%1_%2").arg(operation, archive));
    if (!QFile::rename(folder->absoluteFilePath(archive), newPath)) {
        LOG_WARN(QString("Unable to rename the logs file %1 to %2").arg(archive, newPath));
        return false;
    }
    archivePath = newPath;
    LOG_INFO(QString("Logs file name: %1").arg(archivePath));

    if (moveToLogFolder)
        moveToLogs(*folder, operation);
    return true;
}
