// CWEXOQueuedUpdateExecutor: rebooting the host for the queue.

#include "wexoqueuedupdateexecutor.h"

#include "boottime.h"
#include "naxointerface.h"
#include "requeststate.h"
#include "textutil.h"
#include "waits.h"

namespace {

constexpr auto applianceGracePeriod = 30s;

const QStringList appliances = {OperationRequestorKind::TandorDisplayName, OperationRequestorKind::Tandor,
                                OperationRequestorKind::Sorbane};

} // namespace

void CWEXOQueuedUpdateExecutor::resetServer(ResetCause cause)
{
    m_resetAsked = true;
    // The record is also how a reboot that somebody else makes is recognised.
    const QDateTime bootTime = BootTime::current();
    recordBootTime(bootTime);
    if (!bootTime.isValid()) {
        printInfo(
            "Reset server request is not processed by Qarn as server uptime is empty or cannot be read");
        return;
    }

    if (!m_rebootAllowed) {
        setQueuedUpdateStatus(RetCode::WexoQueuedUpdateRebootRequired);
        tellRebootNotMade(cause);
        return;
    }

    const QString requestor = naxoInterface.getString(ZQVTOOLS_NS, Member::OperationRequestor);
    if (!isOneOfIgnoreCase(requestor, appliances)) {
        printInfo("Processing reset server request");
        // A refusal outside maintenance mode names the way out, and the reboot still asked for, until ESXi
        // takes it: written over before each new try, Wexo would alternate between the two.
        if (!equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::MessageID),
                              convertRetCodeToMessageID(RetCode::SystemNotInMaintenanceMode)))
            setQueuedUpdateStatus(RetCode::WexoQueuedUpdateRebootRequired);
        reboot();
    } else if (applianceAllowsReboot(requestor)) {
        reboot();
    }
}

// No reset item asked for a reboot that the walk owes to what it installed, so the reset's words would
// mislead.
void CWEXOQueuedUpdateExecutor::tellRebootNotMade(ResetCause cause)
{
    if (cause == ResetCause::ResetItem) {
        printInfo("Reset server request is not processed by Qarn");
        printInfo("Set the qarn service mode to autodeployreboot using command qarn -set "
                  "mode=autodeployreboot or issue qarn -deployreboot ondemand command");
        return;
    }
    const QString what = m_awaitingReboot.isEmpty() ? QString("the update") : m_awaitingReboot.join(", ");
    printInfo(QString("The host needs a reboot for %1 to take effect. Reboot it with qarn -activate; with "
                      "qarn -deployreboot or the mode autodeployreboot Qarn reboots by itself")
                  .arg(what));
}

bool CWEXOQueuedUpdateExecutor::applianceAllowsReboot(const QString& requestor)
{
    QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (!equalsIgnoreCase(state, RequestState::InstalledPendingReboot)) {
        printError(QString("Current state is %1, Qarn will Wait for 30 seconds for the state to be moved to "
                           "InstalledPendingReboot by Tandor.")
                       .arg(state));
        waitFor(applianceGracePeriod);
        refreshRequest();
        state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    }

    if (equalsIgnoreCase(state, RequestState::InstalledPendingReboot)) {
        printInfo(
            QString("Operation requestor is %1 and state is %2 continue processing reset server request")
                .arg(requestor, state));
        return true;
    }
    printInfo(QString("Operation requestor is %1 and state is %2 skip processing reset server request")
                  .arg(requestor, state));
    printInfo("Manually reboot the server or set the qarn service mode to autodeployreboot using command "
              "qarn -set mode=autodeployreboot or issue qarn -deployreboot ondemand command once the state "
              "is changed to InstalledPendingReboot by Tandor");
    setStatusAndMessageID(state, RetCode::RebootCouldNotBeHonored);
    return false;
}

void CWEXOQueuedUpdateExecutor::reboot()
{
    // Settings that ask for a manual reboot are no failure, nor is a host that is already counting down.
    const int rc = m_reboot->execute();
    m_isRebootRefused = rc == RetCode::RebootError;
    if (rc == RetCode::Success)
        m_rebootStarted = true;
    else if (rc == RetCode::RebootError && !m_rebootStarted)
        noteFailure(rc);
}

// Only the last record counts, so a failed one is a failure of the walk only while no later one succeeds.
int CWEXOQueuedUpdateExecutor::recordBootTime(const QDateTime& bootTime)
{
    const int rc = naxoInterface.setString(ZQVTOOLS_NS, Member::LastBootUptime, BootTime::toText(bootTime));
    m_isBootTimeUnrecorded = rc != RetCode::Ok;
    return rc;
}
