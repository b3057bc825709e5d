#include "stageprivate.h"

#include "global.h"
#include "stagingfolder.h"
#include "textutil.h"

namespace StagePrivate {

bool isTimeUp()
{
    return CGlobal::g_timer.elapsed() > TimeAllowedMs;
}

void logTimeOut()
{
    const std::chrono::milliseconds elapsed(CGlobal::g_timer.elapsed());
    LOG_ERROR(QString("TimeOut occured; total time elapsed = %1 minutes, staging allowed time = 120 minutes")
                  .arg(std::chrono::duration_cast<std::chrono::minutes>(elapsed).count()));
}

void logElapsedTime()
{
    LOG_INFO(QString("Elapsed time = %1").arg(CGlobal::g_timer.elapsed()));
}

QStringList listEntries(const QString& folder, const QStringList& filters, QDir::Filters kinds)
{
    return QDir(folder).entryList(filters, kinds | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

QStringList fileNamesOf(const HIntentList& components)
{
    QStringList names;
    for (const HSharedPtr& component : components)
        names << component->text(ReportComponent::FileName);
    return names;
}

bool arePlainFileNames(const QStringList& names)
{
    for (const QString& name : names) {
        if (!isPlainFileName(name)) {
            LOG_ERROR(QString("The component name [%1] is not a plain file name").arg(oneLine(name)));
            return false;
        }
    }
    return true;
}

bool provideStagingFolder(const QString& path)
{
    QString problem;
    if (CStagingFolder::provide(path, /*withParents=*/true, CStagingFolder::Adoption::OwnOnly, problem))
        return true;
    LOG_ERROR(QString("Staging directory %1 %2").arg(oneLine(path), oneLine(problem)));
    return false;
}

bool hasRoomFor(quint64 bytes, const QString& folder)
{
    quint64 freeBytes = 0;
    return !CGlobal::getFreeDiskSpace(folder, freeBytes) || bytes <= freeBytes;
}

bool copyConfigFolder(const QString& source, const QString& destination, const QString& name)
{
    return CGlobal::copyFolder(source + '/' + name, destination + '/' + name, /*nameFilters=*/{},
                               /*recursive=*/true, /*ownerExecutable=*/false, /*moveFiles=*/false,
                               /*exclusions=*/{}, /*timeoutMs=*/0);
}

} // namespace StagePrivate
