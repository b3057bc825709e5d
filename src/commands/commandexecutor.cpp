/*
 * Gives executors their messages to the user and their record of a request's progress in Wexo.
 * beginWork() compares the appliance's request first and then calls setStatusAndMessageID(), which
 * writes the state with its ids and has copyProgressToAppliance() pass them on. The writes of the
 * state and the copies are retried. Where a retried step learns that the request was replaced, it
 * reports Ok to end the retries and keeps the real answer in a variable outside, which has to be
 * tested afterwards.
 */
#include "commandexecutor.h"

#include "global.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "waits.h"
#include "worklock.h"

#include <stdexcept>

namespace {

constexpr int AdditionalIdCount = 10;

// In these two states the code goes into the additional ids too, besides being the message id
// itself. ActivateFailed is not among them.
bool listsOwnId(const QString& state)
{
    return isOneOfIgnoreCase(state, {RequestState::StageFailed, RequestState::InstallFailed});
}

// Tells whether failed dependencies belong in the report. They do once a deployment has been
// tried; an activation counts unless the caller says that nothing was deployed before it.
bool followsDeployment(const QString& state, bool activatedWithoutDeploy)
{
    if (equalsIgnoreCase(state, RequestState::Activated))
        return !activatedWithoutDeploy;
    return isOneOfIgnoreCase(state, {RequestState::InstallFailed, RequestState::InstalledPendingReboot,
                                     RequestState::ActivateFailed});
}

} // namespace

CCommandExecutor::CCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface)
    : isAutoMode(isAutoMode), isSilent(isSilent), naxoInterface(naxoInterface)
{
}

void CCommandExecutor::setParameterList(const HIntentList&) {}

bool CCommandExecutor::isCommandAllowed()
{
    throw std::runtime_error("isCommandAllowed() is not implemented");
}

void CCommandExecutor::printUserMessage(const QString& message, bool simplify, bool newline, MsgType type,
                                        int healthCode)
{
    if (message.isEmpty())
        return;

    const QString text = simplify ? message.simplified() : message;
    // In automatic mode a message goes to the log alone. In silent mode outside it, errors and
    // warnings are also kept, so that another executor can tell them later through tellErrorsOf().
    if (!isAutoMode && !isSilent)
        CGlobal::printOnConsole(text, newline);
    else if (isSilent && !isAutoMode && (type == MsgError || type == MsgWarning))
        m_unshownErrors << text;

    switch (type) {
    case MsgInfo:
        LOG_WITH_CODE(CLogger::INFO, healthCode, text);
        break;
    case MsgError:
        LOG_ERROR(text);
        break;
    case MsgWarning:
        LOG_WARN(text);
        break;
    // Nothing is logged, so in automatic or silent mode such a message leaves no trace.
    case MsgConsoleOnly:
        break;
    }
}

const QStringList& CCommandExecutor::unshownErrors() const
{
    return m_unshownErrors;
}

void CCommandExecutor::tellErrorsOf(const CCommandExecutor& held)
{
    // Each text passes through this executor's own printError(): it is shown if this one may
    // print, and kept once more if this one is silent too. A kept warning comes out as an error,
    // since its type was not stored.
    for (const QString& error : held.unshownErrors())
        printError(error);
}

void CCommandExecutor::printInfo(const QString& message, int healthCode)
{
    printUserMessage(message, /*simplify=*/true, /*newline=*/true, MsgInfo, healthCode);
}

void CCommandExecutor::printWarning(const QString& message)
{
    printUserMessage(message, /*simplify=*/true, /*newline=*/true, MsgWarning, HealthLogCode::None);
}

void CCommandExecutor::printError(const QString& message)
{
    printUserMessage(message, /*simplify=*/true, /*newline=*/true, MsgError, HealthLogCode::None);
}

bool CCommandExecutor::matchesEnvironment(bool isOfflineRequest, bool isOfflineEnvironment,
                                          const QString& prefix)
{
    if (isOfflineRequest == isOfflineEnvironment)
        return true;
    const QString message =
        isOfflineRequest
            ? "Mode is recognised as Offline, but the Environment is Online. Command will not proceed"
            : "Mode is recognised as Online but Environment is Offline. Command will not proceed";
    printError(prefix + message);
    return false;
}

// Refused is the answer when no instance is running. BreloRunningInstanceFound means that one runs
// and that this has been recorded, and Failed that it runs but the record did not succeed.
int CCommandExecutor::checkIfBRELOisRunningAndUpdate()
{
    if (!CGlobal::checkForRunningZQVBRELOInstance())
        return RetCode::Refused;
    if (setAdditionalMessageID({RetCode::BreloRunningInstanceFound}) != RetCode::Ok)
        return RetCode::Failed;
    return RetCode::BreloRunningInstanceFound;
}

int CCommandExecutor::setStatusAndMessageID(const QString& state, int code, QList<int> additionalCodes,
                                            bool activatedWithoutDeploy)
{
    const QString messageId = convertRetCodeToMessageID(code);
    LOG_INFO(QString("retCode=%1").arg(code));
    LOG_INFO(QString("messageID=%1").arg(messageId));
    LOG_INFO(QString("AdditionalMessageID count=%1").arg(additionalCodes.size()));
    // A code without a message id leaves nothing to record: Wexo stays untouched and the caller
    // gets its own code back.
    if (messageId.isEmpty())
        return code;

    // Never the given code: a caller that stops on RetCode::Success would exit as if it had succeeded.
    int unchanged = RetCode::Ok;
    // The request is compared again in each attempt, since a client may replace it between two of
    // them, and the state would then be written onto the new request.
    if (retryRequest(Retry::Write,
                     [&]() -> int {
                         // A replaced request is an answer, which asking again would not change.
                         unchanged = naxoInterface.checkRequestUnchanged();
                         if (unchanged == RetCode::StateChangedInServerSettings)
                             return RetCode::Ok;
                         if (unchanged != RetCode::Ok)
                             return unchanged;
                         return writeState(state, messageId) ? RetCode::Ok : RetCode::Failed;
                     })
        != RetCode::Ok) {
        printError(QString("Unable to record the request state %1 in Wexo").arg(state));
        return RetCode::Failed;
    }
    // The retries end with Ok both for a written state and for a replaced request, and only this
    // variable tells the two apart.
    if (unchanged == RetCode::StateChangedInServerSettings)
        return leaveReplacedRequest(state);

    // The list is this method's own copy, so the caller's stays as it was. For InstallFailed with
    // failed dependencies it ends as the caller's codes, then the code itself, then
    // FailedDependencyComponent; for ActivateFailed the code itself is left out.
    if (listsOwnId(state))
        additionalCodes << code;
    if (followsDeployment(state, activatedWithoutDeploy) && hasFailedDependencies()) {
        additionalCodes << RetCode::FailedDependencyComponent;
        setAdditionalMessageID(additionalCodes);
    }
    // The state stands; what follows it is dropped, and ends the work, once the request has been replaced.
    const bool isReplaced = (!additionalCodes.isEmpty()
                             && writeAdditionalIds(additionalCodes) == RetCode::StateChangedInServerSettings)
                            || writeViaMode(state) == RetCode::StateChangedInServerSettings;
    // Any other failure to write the additional ids or the mode is let pass, since the state
    // itself is already recorded.
    if (isReplaced)
        return leaveReplacedRequest(state);
    // A failed copy makes the whole call fail although Wexo already shows the new state.
    // beginWork() relies on this result to put the earlier state back.
    return copyProgressToAppliance();
}

// The outcome belongs to a request that is gone, and neither it nor a record of it may settle the new one.
int CCommandExecutor::leaveReplacedRequest(const QString& state)
{
    UnrecordedOutcome::clear();
    // A client that changed the baseline alone left the state of the earlier request's work beside it, which
    // no Qarn is doing for the new one.
    naxoInterface.restartLeftRequest();
    // The state is asked for after restartLeftRequest(), so that the message names the one in
    // which the new request is left.
    printError(
        QString("The request in Wexo was changed while Qarn worked on the one before, so the state %1 "
                "of the earlier request is not recorded, and the new request stays %2. Run the command "
                "again for the new request")
            .arg(state, oneLine(naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus))));
    return RetCode::StateChangedInServerSettings;
}

// To be called before the work itself. With any result but RetCode::Ok the caller must not start,
// even if the earlier state could be put back.
int CCommandExecutor::beginWork(const QString& state, int code, const QList<int>& additionalCodes)
{
    int unchanged = RetCode::Ok;
    // Only the message ids are copied: the appliance's state stays as it is until the work has begun.
    retryRequest(Retry::Write, [&] {
        unchanged = naxoInterface.syncZQVToolstoOS(/*messagesOnly=*/true);
        return unchanged == RetCode::StateChangedInServerSettings ? RetCode::Ok : unchanged;
    });
    if (unchanged == RetCode::StateChangedInServerSettings) {
        printError("Operation request was changed unexpectedly while processing previous request");
        return unchanged;
    }
    if (unchanged != RetCode::Ok) {
        printError(
            QString("Unable to read the appliance's request from Wexo, so the request state %1 was not "
                    "recorded. Run the command again once Wexo answers")
                .arg(state));
        return unchanged;
    }

    // Read after the comparison and before the write, because the write replaces both values and
    // they are needed to undo it.
    const QString earlierState = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    const QString earlierMessageId = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::MessageID);
    const int result = setStatusAndMessageID(state, code, additionalCodes);
    // There is something to undo only if Wexo shows the new state although the call failed, as
    // after a copy to the appliance that did not succeed. If it shows another state, such as that
    // of a request put in its place, the earlier one must not be written over it.
    if (result == RetCode::Ok
        || !equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus), state))
        return result;
    if (retryRequest(
            Retry::Write,
            [&] { return writeState(earlierState, earlierMessageId) ? RetCode::Ok : RetCode::Failed; })
        == RetCode::Ok)
        LOG_WARN(QString("The request state is %1 again, since the work did not begin").arg(earlierState));
    else
        printError(QString("Unable to put the request state %1 back in Wexo; the next command records the "
                           "request as interrupted")
                       .arg(earlierState));
    return result;
}

int CCommandExecutor::setAdditionalMessageID(const QList<int>& codes)
{
    // An empty list is a failure and writes nothing, so this cannot be used to clear the ids.
    if (codes.isEmpty())
        return RetCode::Failed;
    if (writeAdditionalIds(codes) != RetCode::Ok) {
        LOG_INFO("Failed to set additional message\n");
        return RetCode::Failed;
    }
    return copyProgressToAppliance();
}

HIntentList CCommandExecutor::getAdditionalMessageIdsPtr(const QList<int>& codes)
{
    HIntentList nodes;
    // The list has ten nodes whatever the number of codes, so ids left from a longer list are
    // overwritten. Two codes give two ids and eight empty texts; an eleventh code would be
    // dropped.
    for (int i = 0; i < AdditionalIdCount; ++i) {
        QString messageId = "";
        if (i < codes.size()) {
            messageId = convertRetCodeToMessageID(codes[i]);
            LOG_INFO(QString("additionalMessageID = %1").arg(messageId));
        }
        nodes << HSharedPtr::create();
        nodes.last()->amm(Member::MessageID, messageId);
    }
    return nodes;
}

// If the id cannot be written, the state is not tried. If only the state fails, the new id stands
// beside the old state until a further attempt, which writes both again.
bool CCommandExecutor::writeState(const QString& state, const QString& messageId)
{
    // The id goes first, so that whoever sees the new state finds its id beside it.
    if (naxoInterface.setString(ZQVTOOLS_SETTINGS_NS, Member::MessageID, messageId) != RetCode::Ok
        || naxoInterface.setString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus, state) != RetCode::Ok) {
        LOG_INFO("Failed to set state & message\n");
        return false;
    }
    LOG_HEALTH(QString("State successfully set to %1").arg(state));
    LOG_HEALTH(QString("MessageID successfully set to %1").arg(messageId));
    return true;
}

int CCommandExecutor::writeAdditionalIds(const QList<int>& codes)
{
    return naxoInterface.setHIntentList(ZQVTOOLS_SETTINGS_NS, Member::AdditionalMessageIDs,
                                        getAdditionalMessageIdsPtr(codes));
}

bool CCommandExecutor::hasFailedDependencies()
{
    // The inventory is empty until a baseline has been staged.
    return naxoInterface.hasMember(ZQVTOOLS_SYSTEM_INVENTORY_NS, Member::HasFailedDependencies)
           && naxoInterface.getBool(ZQVTOOLS_SYSTEM_INVENTORY_NS, Member::HasFailedDependencies);
}

int CCommandExecutor::writeViaMode(const QString& state)
{
    int viaMode = 0;
    // Only the start of staging, the start of a deployment and an activation record a mode. Every
    // other state returns Ok and leaves the recorded mode as it is.
    if (state == RequestState::Staging)
        viaMode = isAutoMode ? RetCode::StagedInAutoMode : RetCode::StagedInOnDemandMode;
    else if (state == RequestState::Installing || state == RequestState::Activated)
        viaMode = isAutoMode ? RetCode::DeployedInAutoMode : RetCode::DeployedInOnDemandMode;
    else
        return RetCode::Ok;
    return naxoInterface.setString(ZQVTOOLS_SETTINGS_NS, Member::InstallOrStageOccurredViaMode,
                                   convertRetCodeToMessageID(viaMode));
}

bool CCommandExecutor::takeWorkLock(std::optional<CWorkLock>& lock, const QString& refused)
{
    // The lock is built inside the caller's optional, so it lives on after this method returns,
    // until the caller resets or destroys it.
    lock.emplace();
    if (lock->isHeld())
        return true;
    if (lock->isHeldElsewhere())
        printError(CWorkLock::refusal(refused));
    else
        printError(QString("Unable to lock %1. %2").arg(CWorkLock::path(), refused));
    // Emptied on refusal, so that an optional with a value stands for a lock that is held.
    lock.reset();
    return false;
}

int CCommandExecutor::copyProgressToAppliance()
{
    int result = RetCode::Ok;
    // A change of the appliance's request is an answer, which asking again would not change.
    retryRequest(Retry::Write, [&] {
        // Unlike the comparison in beginWork(), this passes on the state too, not the message ids
        // alone.
        result = naxoInterface.syncZQVToolstoOS(/*messagesOnly=*/false);
        return result == RetCode::StateChangedInServerSettings ? RetCode::Ok : result;
    });
    if (result == RetCode::StateChangedInServerSettings)
        printError("Operation request was changed unexpectedly while processing previous request");
    else if (result != RetCode::Ok)
        LOG_ERROR("Failed to sync data from Qarn namespace to TD namespace\n");
    return result;
}

void CCommandExecutor::reportInvalidSettings()
{
    for (const QString& ns : {ZQVTOOLS_NS, ZQVTOOLS_SETTINGS_NS}) {
        for (const RefusedMember& member : naxoInterface.refusedMembers(ns))
            printError(member.describe());
    }
}

// True means that both namespaces are now open to mend, and false that neither was opened here.
// The refused members are told in either case.
bool CCommandExecutor::readSettingsToMend()
{
    reportInvalidSettings();
    bool isRead = true;
    for (const QString& ns : {ZQVTOOLS_NS, ZQVTOOLS_SETTINGS_NS})
        isRead &= naxoInterface.wasRead(ns);
    // Opened only once both are read, so that an unread one does not leave the other half open.
    if (isRead) {
        for (const QString& ns : {ZQVTOOLS_NS, ZQVTOOLS_SETTINGS_NS})
            naxoInterface.openToMend(ns);
    }
    return isRead;
}
