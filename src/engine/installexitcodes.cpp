// CInstall: what the exit codes of the kinds of component mean, and where a firmware rpm starts.

#include "install.h"

#include "childprocess.h"
#include "constants.h"
#include "logger.h"
#include "retcode.h"
#include "rpmtool.h"
#include "textutil.h"
#include "waits.h"

#include <QFile>
#include <QMap>
#include <QProcess>

namespace {

constexpr auto rpmListingTimeout = 30s;

const QMap<commonExitStatus, QString> statusMessageIds = {
    {commonExitStatus::Success, UpdateSuccessOnly},
    {commonExitStatus::RebootRequired, UpdateRebootRequired},
    {commonExitStatus::UpToDate, UpToDate},
    {commonExitStatus::Failed, UpdateFailed},
};

const QMap<eCompExitStatus, commonExitStatus> firmwareStatuses = {
    {eCompExitStatus::Success, commonExitStatus::Success},
    {eCompExitStatus::RebootRequired, commonExitStatus::RebootRequired},
    {eCompExitStatus::UpToDate, commonExitStatus::UpToDate},
};

const QMap<eCompExitStatusSwRpm, commonExitStatus> softwareRpmStatuses = {
    {eCompExitStatusSwRpm::Success, commonExitStatus::Success},
    {eCompExitStatusSwRpm::RebootRequired, commonExitStatus::RebootRequired},
};

// The best entry point comes first.
const QStringList entryPointEndings = {"setup", ".setup", "zqvsetup", ".zqvsetup"};

/// The longest of the endings that the path has, since each of them also ends in "setup".
QString entryPointEnding(const QString& path)
{
    QString longest;
    for (const QString& ending : entryPointEndings) {
        if (path.endsWith(ending) && ending.size() > longest.size())
            longest = ending;
    }
    return longest;
}

} // namespace

QString CInstall::mapReturnCode(eCompExitStatus exitCode, commonExitStatus& status)
{
    status = firmwareStatuses.value(exitCode, commonExitStatus::Failed);
    return statusMessageIds.value(status);
}

QString CInstall::mapReturnCodeSWRPM(eCompExitStatusSwRpm exitCode, commonExitStatus& status)
{
    status = softwareRpmStatuses.value(exitCode, commonExitStatus::Failed);
    return statusMessageIds.value(status);
}

void CInstall::mapESXiReturnCode(int resultCode, commonExitStatus& status)
{
    mapReturnCode(static_cast<eCompExitStatus>(resultCode), status);
}

QString CInstall::getReturnCode(const QSharedPointer<QProcess>& process, commonExitStatus& status,
                                bool isSoftwareRpm)
{
    if (process->exitStatus() == QProcess::CrashExit || process->error() == QProcess::FailedToStart
        || process->exitCode() == -1)
        return UpdateFailed;
    if (!isSoftwareRpm)
        return mapReturnCode(static_cast<eCompExitStatus>(process->exitCode()), status);

    auto exitCode = static_cast<eCompExitStatusSwRpm>(process->exitCode());
    if (exitCode == eCompExitStatusSwRpm::Success && QFile::exists(RPM_REBOOT_REQUIRED_FLAG)) {
        QFile::remove(RPM_REBOOT_REQUIRED_FLAG);
        exitCode = eCompExitStatusSwRpm::RebootRequired;
    }
    return mapReturnCodeSWRPM(exitCode, status);
}

int CInstall::getFWRPMEntryPoint(const QString& package, QString& entryName, QString& entryPath)
{
    const std::optional<QString> path = Rpm::fileArgument(package);
    const QStringList arguments = {"-qlp", path.value_or(QString())};
    const ChildResult listing = path ? runChild(RPM_COMMAND, arguments, rpmListingTimeout) : ChildResult();
    if (!listing.ended()) {
        LOG_ERROR(
            QString("Firmware RPM's zqvsetup determination has failed for the package %1").arg(package));
        return RetCode::Failed;
    }
    if (!listing.exited()) {
        LOG_ERROR(QString("%1 failed ").arg(Rpm::commandLine(arguments)));
        return RetCode::Failed;
    }

    QMap<QString, QString> lastPathByEnding;
    for (const QString& line : QString::fromUtf8(listing.output).split('\n'))
        lastPathByEnding.insert(entryPointEnding(line.trimmed()), line.trimmed());

    for (const QString& ending : entryPointEndings) {
        if (lastPathByEnding.contains(ending)) {
            entryName = ending;
            entryPath = lastPathByEnding.value(ending);
            return RetCode::Ok;
        }
    }
    LOG_ERROR(QString("Firmware RPM's entry point is missing in the package %1.").arg(oneLine(package)));
    return RetCode::Failed;
}
