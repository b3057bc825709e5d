#include "baselinesteps.h"

#include "zqvbreloadapter.h"

#include <QFile>

QString baselineDatabaseIn(const QString& directory)
{
    return directory + '/' + BASELINE_DATABASE_FOLDER + '/' + BASELINE_DATABASE_FILE;
}

bool removeStaleDatabaseCache(const QString& stagingDirectory, bool debranded)
{
    if (!QFile::exists(baselineDatabaseIn(stagingDirectory)))
        return true;
    QString folder;
    return CZQVBRELOAdapter::getZqvbreloDirPath(debranded, folder)
           && CZQVBRELOAdapter::removeDbCacheFiles(folder);
}
