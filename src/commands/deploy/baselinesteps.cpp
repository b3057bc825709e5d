#include "baselinesteps.h"

#include "commandexecutor.h"
#include "global.h"
#include "zqvbreloadapter.h"

#include <QFile>

QString baselineDatabaseIn(const QString& directory)
{
    return directory + '/' + BASELINE_DATABASE_FOLDER + '/' + BASELINE_DATABASE_FILE;
}

int resultOfRefusal(CCommandExecutor& executor)
{
    if (!CGlobal::checkForRunningZQVBRELOInstance())
        return RetCode::Refused;
    if (executor.setAdditionalMessageID({RetCode::BreloRunningInstanceFound}) != RetCode::Ok)
        return RetCode::Failed;
    return RetCode::BreloRunningInstanceFound;
}

void removeStaleDatabaseCache(const QString& stagingDirectory, bool debranded)
{
    if (!QFile::exists(baselineDatabaseIn(stagingDirectory)))
        return;
    QString folder;
    if (!CZQVBRELOAdapter::getZqvbreloDirPath(debranded, folder)
        || !CZQVBRELOAdapter::removeDbCacheFiles(folder))
        LOG_INFO("Unable to remove .pdb-wal and .pdb-shm files\n");
}
