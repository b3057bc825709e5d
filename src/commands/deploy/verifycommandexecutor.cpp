#include "verifycommandexecutor.h"
#include "retrypolicy.h"

#include "awaitedverification.h"
#include "boottime.h"
#include "global.h"
#include "stagedcontent.h"
#include "textutil.h"
#include "zqvbreloadapter.h"

#include <QScopeGuard>

#include <utility>

CVerifyCommandExecutor::CVerifyCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                               CNAXOAdapter& naxoAdapter, CommandExecutorPtr deregister,
                                               CZQVToolsServiceManagerSharedPtr serviceManager,
                                               bool afterDeploy)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_afterDeploy(afterDeploy),
      m_naxoAdapter(naxoAdapter),
      m_serviceManager(std::move(serviceManager)),
      m_deregister(std::move(deregister))
{
}

bool CVerifyCommandExecutor::isCommandAllowed()
{
    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    const QString verify = naxoInterface.getString(ZQVTOOLS_NS, Member::Verify);
    LOG_INFO(QString("auto verify value is : %1 \n").arg(verify));

    if (equalsIgnoreCase(verify, VerifyState::Done)) {
        printInfo("Verify command is not allowed as verification is already performed");
        return false;
    }
    if (equalsIgnoreCase(verify, VerifyState::Verifying)) {
        printInfo("Verify command is not allowed when verification is in progress");
        return false;
    }
    if (isOneOfIgnoreCase(
            state, {RequestState::InstalledPendingReboot, RequestState::Activating, RequestState::Activated}))
        return true;
    printInfo(QString("Current deploy status is %1. Verify command is not allowed").arg(oneLine(state)));
    return false;
}

int CVerifyCommandExecutor::execute()
{
    const auto flush = qScopeGuard([] { flushHealthLog(); });
    std::optional<CWorkLock> workLock;
    if (!takeWorkLock(workLock, "Verify command is not allowed"))
        return RetCode::Refused;
    if (!forgetInterruptedVerification())
        return RetCode::Failed;
    if (!isCommandAllowed())
        return RetCode::Refused;

    int result = RetCode::Ok;
    if (equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus),
                         RequestState::Activated))
        endAutoVerifyService();
    else
        result = verifyRequest();

    // Without this name the verification after the reboot would miss the package that a self-update removed.
    const bool needsOwnPackageName =
        result == RetCode::Refused && StagedContent::isSelfUpdateCompleted(naxoInterface);
    if (!needsOwnPackageName)
        naxoInterface.setString(ZQVTOOLS_NS, Member::QARNCompName, "");
    return result;
}

/// Every verification runs under the work lock, so with the lock held a "verifying" is what a run left that
/// was killed, or whose last write Wexo refused. Its mark would refuse every later verification as one too
/// many.
bool CVerifyCommandExecutor::forgetInterruptedVerification()
{
    if (!equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::Verify), VerifyState::Verifying))
        return true;
    LOG_INFO("An earlier verification was interrupted");
    // The mark took the place of the deployment's choice: only a deployment that named its request for an
    // automatic verification had chosen that.
    const QString choice =
        AwaitedVerification::isOfRequestShown(naxoInterface) ? VerifyState::Auto : VerifyState::NoAuto;
    if (writeVerifyState(choice))
        return true;
    printError("Unable to clear the mark of an interrupted verification in Wexo. Run qarn -verify again once "
               "Wexo answers");
    return false;
}

int CVerifyCommandExecutor::verifyRequest()
{
    const QString earlierVerifyState = naxoInterface.getString(ZQVTOOLS_NS, Member::Verify);
    LOG_INFO(setVerifyState(VerifyState::Verifying) ? "successfully set verify field to verifying"
                                                    : "Failed to set verify field to verifying");
    // Whichever way the run ends, the mark goes: only an outcome that Wexo holds ends the verification, and
    // otherwise the next one is let in, without a further reboot when this one has seen it.
    QString verifyStateAtEnd = earlierVerifyState;
    const auto closeVerification = qScopeGuard([&] { restoreVerifyState(verifyStateAtEnd); });

    QDateTime bootTime;
    if (m_afterDeploy)
        LOG_INFO("Verifying before moving the state to activated");
    else if (!hasRebooted(bootTime))
        return postponeUntilReboot();

    // A refusal of Wexo is no missing file: the request stays as it is, to be verified again.
    CZQVToolsSystemInventoryNS inventory;
    if (StagedContent::readInventory(naxoInterface, inventory) != RetCode::Ok) {
        printError(StagedContent::inventoryUnreadable("-verify"));
        return RetCode::Failed;
    }

    const QString stagingDirectory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    const bool debranded = CZQVBRELOAdapter::isBRELODebranded(stagingDirectory);
    const int result = verifyDeployment(stagingDirectory, debranded, inventory);
    // The request that was verified has gone from Wexo, and the user was told what became of it.
    if (result == RetCode::ZQVBRELOExecutionError || result == RetCode::StateChangedInServerSettings)
        return result;
    if (!isOneOfIgnoreCase(naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus),
                           {RequestState::Activated, RequestState::ActivateFailed})) {
        printError(
            "The outcome of the verification could not be recorded in Wexo. Run qarn -verify again once "
            "Wexo answers");
        return result;
    }

    verifyStateAtEnd = VerifyState::Done;
    // The service stays registered for as long as the verification is to come: it is needed after the
    // reboot.
    endAutoVerifyService();
    // The work tree's copy follows, or a deployment whose boot time neither could take would meet an older
    // boot's time there, and take this boot for a reboot.
    naxoInterface.setString(ZQVTOOLS_NS, Member::LastBootUptime, BootTime::toText(bootTime));
    if (bootTime.isValid())
        BootTime::keep(BootTime::toText(bootTime));
    StagedContent::saveLogsIfAsked(naxoInterface, BreloOperation::Verify, debranded);
    return result;
}

/// The service that verifies by itself ends by itself, once Wexo holds the outcome of its request.
void CVerifyCommandExecutor::endAutoVerifyService()
{
    if (m_serviceManager->isServiceThisProcess())
        return;
    const int status = m_serviceManager->getServiceStatus();
    const bool isInstalled = status == RetCode::ServiceRunning || status == RetCode::ServiceStopped;
    if (!isInstalled
        || !containsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::Mode), ServiceMode::OnDemand))
        return;
    printInfo("Stopping and deregistering the service used for autoverification");
    m_deregister->execute();
}

bool CVerifyCommandExecutor::hasRebooted(QDateTime& bootTime)
{
    const QString inWexo = naxoInterface.getString(ZQVTOOLS_NS, Member::LastBootUptime);
    LOG_INFO(QString("In verify; last boot uptime detected as %1\n").arg(inWexo));
    const QString recorded = BootTime::latestRecorded(inWexo);
    if (recorded != inWexo)
        LOG_INFO(QString("The work tree records the boot time %1").arg(recorded));
    bootTime = BootTime::current();
    LOG_INFO(QString("In verify; current boot uptime detected as %1\n").arg(BootTime::toText(bootTime)));

    // Without a boot time of the deployment no reboot could ever be told, and the request would wait for
    // good. This boot stands in for it, so that the next reboot counts; verifying now could activate what has
    // not taken effect.
    if (recorded.isEmpty()) {
        const QString now = BootTime::toText(bootTime);
        LOG_WARN(QString("No boot time of the deployment is recorded; taking this boot's, %1").arg(now));
        if (!now.isEmpty() && BootTime::keep(now))
            naxoInterface.setString(ZQVTOOLS_NS, Member::LastBootUptime, now);
        return false;
    }

    if (!BootTime::isLaterBoot(recorded, bootTime)) {
        LOG_INFO("Could not detect reboot\n");
        return false;
    }
    LOG_HEALTH("Current boot uptime is more than last boot uptime; Reboot detected");
    return true;
}

int CVerifyCommandExecutor::postponeUntilReboot()
{
    printInfo("Requires reboot to activate some of the components. Use -activate command to reboot");
    StagedContent::saveLogsIfAsked(naxoInterface, BreloOperation::Verify, /*withDebugLogDir=*/false);
    return RetCode::Refused;
}

int CVerifyCommandExecutor::verifyDeployment(const QString& stagingDirectory, bool debranded,
                                             const CZQVToolsSystemInventoryNS& inventory)
{
    CZQVBRELOAdapter brelo(stagingDirectory, stagingDirectory, naxoInterface, m_naxoAdapter,
                           /*specialMode=*/false, debranded);
    if (!isStagedContentIntact(stagingDirectory, brelo, inventory)) {
        LOG_WARN("Activation failed due to missing BRELO files\n");
        return conclude(RequestState::ActivateFailed, RetCode::ActivationFailedDueToMissingFiles,
                        "Verification failed due to missing BRELO files/components in the staging directory");
    }
    LOG_INFO("Required BRELO files and components are present\n");

    // Only the debranded edition can tell which versions are in effect. One that fails to run tells nothing
    // about them, and the verification can simply be run again.
    const int verdict = debranded ? brelo.verify() : RetCode::Ok;
    if (const QString failure = brelo.lastRunFailure(); debranded && !failure.isEmpty()) {
        printError(
            QString("The update manager %1 while it verified the deployment, so nothing was decided. Run "
                    "qarn -verify again")
                .arg(failure));
        return RetCode::ZQVBRELOExecutionError;
    }
    if (verdict != RetCode::Ok) {
        LOG_WARN("Activation failed because some installed component versions have not been effected \n");
        return conclude(RequestState::ActivateFailed, RetCode::ActivationFailed, "Verification failed");
    }
    return activate(brelo, /*activateAll=*/!debranded);
}

bool CVerifyCommandExecutor::isStagedContentIntact(const QString& stagingDirectory, CZQVBRELOAdapter& brelo,
                                                   const CZQVToolsSystemInventoryNS& inventory)
{
    // No check is skipped, so that the log tells all that is wrong.
    const bool exists = StagedContent::directoryExists(stagingDirectory);
    // The version check runs the update manager as root: only one that Qarn staged.
    QString refusal;
    const bool isOwn = exists && StagedContent::isOwnFolder(stagingDirectory, refusal);
    if (exists && !isOwn)
        printError(QString("Staging directory %1 %2; verification failed")
                       .arg(oneLine(stagingDirectory), oneLine(refusal)));
    const bool hasComponents = StagedContent::hasAllComponents(naxoInterface, inventory, brelo);
    const bool lacksFiles = brelo.compareZQVBRELOFiles();
    const bool versionFits = isOwn && brelo.checkZQVBRELOVersion() == RetCode::Ok;
    return isOwn && hasComponents && !lacksFiles && versionFits;
}

// The inventory comes first: "Activated" says that the results in it are final.
int CVerifyCommandExecutor::activate(const CZQVBRELOAdapter& brelo, bool activateAll)
{
    StagedContent::recordActivation(*this, naxoInterface, brelo, activateAll);
    return conclude(RequestState::Activated, RetCode::Success, "Verification successful");
}

int CVerifyCommandExecutor::conclude(const QString& state, int code, const QString& message)
{
    if (const int rc = setStatusAndMessageID(state, code); rc != RetCode::Ok)
        return rc;
    printInfo(message);
    return code;
}

bool CVerifyCommandExecutor::setVerifyState(const QString& state)
{
    return naxoInterface.setString(ZQVTOOLS_NS, Member::Verify, state) == RetCode::Ok;
}

bool CVerifyCommandExecutor::writeVerifyState(const QString& state)
{
    return retryRequest(Retry::Write, [&] { return setVerifyState(state) ? RetCode::Ok : RetCode::Failed; })
           == RetCode::Ok;
}

void CVerifyCommandExecutor::restoreVerifyState(const QString& state)
{
    const bool written = writeVerifyState(state);
    if (equalsIgnoreCase(state, VerifyState::Done)) {
        if (written)
            LOG_INFO("successfully set verify field to noverify\n");
    } else {
        LOG_INFO(QString(written ? "successfully reset the verify field to %1"
                                 : "Failed to reset the verify field to %1")
                     .arg(state));
    }
    if (!written)
        LOG_WARN("Wexo keeps the mark of this verification; the next verification takes it for interrupted");
}
