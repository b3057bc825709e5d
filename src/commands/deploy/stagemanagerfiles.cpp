// Bringing the update manager from the image into the staging directory, where it runs.

#include "stagecommandexecutor.h"

#include "global.h"
#include "stageprivate.h"
#include "textutil.h"

using namespace StagePrivate;

namespace {

/// Room for the update manager's database, logs and reports.
constexpr quint64 SpaceReserveBytes = 1'000'000'000;

const QString RestToolFolder = '/' + ProgramFolder + "/rest";
const QString ChannelDriverFolder = '/' + ProgramFolder + "/qoltdriver";
const QString SignatureFolder = "/assets/signature";

struct Edition
{
    QString program;
    QStringList requiredFiles;
    QStringList restToolFiles;
};

const Edition Branded = {ZQVBRELOBINARY,
                         {GATHERLOGS_SCRIPT, ZQVONCFGNAME, ZQVBRELOBINARY, ZQVONCFGDLLNAME, ZQVBRELODROPTABLE,
                          ZQVBRELOMIGRATION, "zqvbrelo_service_x64", ZQVBRELOBUILDFILENAME},
                         {}};

const Edition Debranded = {ZQVBRELOBINARY_DEBRANDED,
                           {GATHERLOGS_SCRIPT, ZQVONCFGNAME, ZQVBRELOBINARY_DEBRANDED, ZQVONCFGDLLNAME,
                            ZQVBRELODROPTABLE_DEBRANDED, ZQVBRELOMIGRATION_DEBRANDED, "brelo_service_x64",
                            ZQVBRELOBUILDFILENAME},
                           {"wexorest_qolt.so", "wexorest", "wexorest.conf", "redfish.conf"}};

/// Translations and dependency tables, which the version check does without.
const QStringList RemainingFiles = {"vandi_cn.qm", "vandi_en.qm", "vandi_ja.qm", "masterdependency.xml",
                                    "platformdependency.xml"};

const Edition& editionOf(bool debranded)
{
    return debranded ? Debranded : Branded;
}

bool copyPrograms(const QString& source, const QString& target, const QStringList& filters, bool recursive)
{
    return CGlobal::copyFolder(source, target, filters, recursive, /*ownerExecutable=*/true,
                               /*moveFiles=*/false, /*exclusions=*/{}, TimeAllowedMs);
}

} // namespace

int CStageCommandExecutor::provideUpdateManager(Run& run)
{
    const Edition& edition = editionOf(run.debranded);
    const QString& source = run.packageDirectory;
    const QString& target = run.stagingDirectory;

    if (const int rc = checkImage(run); rc != RetCode::Ok)
        return rc;
    if (!provideStagingFolder(target))
        return fail("Staging directory creation failed; stage failed",
                    RetCode::StagingDirectoryCreationFailed);
    if (!checkFreeSpaceZqvbrelo(source, edition.requiredFiles + RemainingFiles, target)) {
        return fail("Insufficient available disk space to copy BRELO files; Staging Failed",
                    RetCode::InsufficientDiskSpace);
    }
    run.holdsUnverifiedFiles = true;
    if (copyRequiredFiles(source, target, run.debranded, edition.requiredFiles, edition.restToolFiles)
        != RetCode::Ok)
        return failUpdateManagerCopy();
    if (const int rc = verifyUpdateManager(run); rc != RetCode::Ok)
        return rc;
    if (const int rc = checkUpdateManagerVersion(run); rc != RetCode::Ok)
        return rc;
    if (copyRemainingFiles(source, target, run.debranded, RemainingFiles) != RetCode::Ok)
        return failUpdateManagerCopy();
    return RetCode::Ok;
}

int CStageCommandExecutor::checkImage(const Run& run)
{
    if (CZQVBRELOAdapter::isDORLOValid(run.packageDirectory) != RetCode::Ok)
        return fail("Mounted ISO is not an DORLO image\nStaging Failed", RetCode::BaselineUriIsNotAnDORLO);
    if (!QFile::exists(run.packageDirectory + '/' + ProgramFolder + '/' + editionOf(run.debranded).program))
        return fail("Mounted DORLO does not contain BRELO; Staging Failed", RetCode::ZQVBRELOExecutionError);
    return RetCode::Ok;
}

int CStageCommandExecutor::verifyUpdateManager(Run& run)
{
    run.holdsUnverifiedFiles =
        m_securityUtility->verifyZQVBRELOFiles(run.stagingDirectory) != CSecurityUtility::Verified;
    if (!run.holdsUnverifiedFiles)
        return RetCode::Ok;

    const int result = fail("Signature verification of BRELO files failed; Staging Failed",
                            RetCode::BRELOSecurityVerficationFailed);
    if (result == RetCode::BRELOSecurityVerficationFailed)
        clearAfterRejection("BRELO");
    return result;
}

int CStageCommandExecutor::checkUpdateManagerVersion(Run& run)
{
    switch (const int result = run.manager->checkZQVBRELOVersion()) {
    case RetCode::Ok:
        return RetCode::Ok;
    case RetCode::ZQVBRELOVersionMismatch:
        return fail("Version of BRELO in the baseline ISO is lower than 7.4; Staging Failed", result);
    case RetCode::BRELOVersionMismatchInHighSecurityMode:
        return fail("Version of BRELO in the baseline ISO is lower than 8.1.0; in higher security modes, the "
                    "minimum required version of BRELO is 8.1.0; Staging Failed",
                    result);
    default:
        return fail("Unable to execute BRELO to verify BRELO version; Staging Failed", result);
    }
}

int CStageCommandExecutor::failUpdateManagerCopy()
{
    if (!isTimeUp())
        return fail("BRELO could not be copied to staging directory; Staging Failed", RetCode::FileCopyError);
    logTimeOut();
    return fail(
        "BRELO could not be copied to staging directory in the alloted time for Staging; Staging Failed",
        RetCode::StagingTimeOutOccurred);
}

bool CStageCommandExecutor::checkFreeSpaceZqvbrelo(const QString& source, const QStringList& files,
                                                   const QString& target)
{
    quint64 size = 0;
    CGlobal::getZQVBRELOFilesSize(source, files, size);
    if (hasRoomFor(2 * size + SpaceReserveBytes, target))
        return true;
    LOG_INFO("Available disk space is less than required space to copy BRELO\n");
    return false;
}

int CStageCommandExecutor::copyRequiredFiles(const QString& source, const QString& target, bool debranded,
                                             const QStringList& requiredFiles,
                                             const QStringList& restToolFiles)
{
    printInfo(QString("Copying BRELO files to %1...").arg(oneLine(target)));
    if (!copyPrograms(source, target, requiredFiles, /*recursive=*/false)
        || !copyPrograms(source + '/' + ProgramFolder, target + '/' + ProgramFolder, requiredFiles,
                         /*recursive=*/false))
        return RetCode::Failed;
    logElapsedTime();

    // An early update manager has none, and is verified by the digests that Qarn carries.
    CGlobal::copyFolder(source + SignatureFolder, target, ManagerSignatureFiles, /*recursive=*/false,
                        /*ownerExecutable=*/false, /*moveFiles=*/false, /*exclusions=*/{}, /*timeoutMs=*/0);

    if (debranded
        && !copyPrograms(source + RestToolFolder, target + RestToolFolder, restToolFiles,
                         /*recursive=*/true)) {
        LOG_ERROR("Copying wexorest files to staging directory failed");
        return fail("wexorest files could not be copied to staging directory; Staging Failed",
                    RetCode::FileCopyError);
    }
    return RetCode::Ok;
}

int CStageCommandExecutor::copyRemainingFiles(const QString& source, const QString& target, bool debranded,
                                              const QStringList& remainingFiles)
{
    LOG_INFO(QString("Copying remaining BRELO files to %1\n").arg(oneLine(target)));
    if (!copyPrograms(source, target, remainingFiles, /*recursive=*/false))
        return RetCode::Failed;

    if (debranded
        && !copyPrograms(source + ChannelDriverFolder, target + ChannelDriverFolder, /*filters=*/{},
                         /*recursive=*/true)) {
        LOG_ERROR("Copying qolt driver files to staging directory failed");
        return fail("qolt drivers could not be copied to staging directory; Staging Failed",
                    RetCode::FileCopyError);
    }
    return RetCode::Ok;
}
