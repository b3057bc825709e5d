#include "setcommandexecutor.h"

#include "setparameters.h"
#include "textutil.h"

#include <utility>

CSetCommandExecutor::CSetCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                         const CNAXOAdapter& naxoAdapter, HIntentList parameters,
                                         CommandExecutorPtr registerService,
                                         CommandExecutorPtr deregisterService, CommandExecutorPtr backUp,
                                         bool isImport)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_naxoAdapter(naxoAdapter),
      m_parameters(std::move(parameters)),
      m_register(std::move(registerService)),
      m_deregister(std::move(deregisterService)),
      m_backUp(std::move(backUp)),
      m_isImport(isImport)
{
}

void CSetCommandExecutor::setParameterList(const HIntentList& parameters)
{
    m_parameters = parameters;
}

int CSetCommandExecutor::execute()
{
    // The gates and setters judge by the request in these namespaces, and both are written back whole.
    // Unread, they would pass for a server at rest: a staging directory would move without its
    // components, and the old one would be deleted with them. One that holds a bad value is read,
    // though, or no command could mend it.
    if (!readSettingsToMend()) {
        printError("Unable to read the Qarn settings from Wexo. Nothing was set");
        return RetCode::Failed;
    }

    m_root = {naxoInterface.getZQVToolsNS()};
    m_settings = {naxoInterface.getZQVToolsSettingsNS()};

    const int parameterResult = applyParameters();
    printDraftText(m_settings.text);
    printDraftText(m_root.text);
    // An import tells a refusal of everything from a partial one, in which the rest was written.
    if (parameterResult != RetCode::Ok && !m_settings.isChanged && !m_root.isChanged) {
        printClaims(m_settings);
        printClaims(m_root);
        return m_isImport ? RetCode::Failed : parameterResult;
    }

    if (const int result = writeDrafts(); result != RetCode::Ok) {
        // What Wexo took is set, and the backup is to hold it too, without what Wexo refused.
        if (m_isSettingsChangeTaken) {
            naxoInterface.unInitialize(ZQVTOOLS_NS);
            backUpSettings();
        }
        return result;
    }
    backUpSettings();
    if (m_isImport) {
        m_valuesNotTaken = m_refusedKeys;
        return m_valuesNotTaken.isEmpty() ? RetCode::Ok : RetCode::Refused;
    }
    return m_isIncomplete ? RetCode::Failed : parameterResult;
}

void CSetCommandExecutor::backUpSettings()
{
    if (m_backUp->execute() == RetCode::Ok)
        return;
    tellErrorsOf(*m_backUp);
    reportIncomplete("Failed to back up the settings; the next upgrade of Qarn may lose this change");
}

/// The result of the last parameter that was not applied.
int CSetCommandExecutor::applyParameters()
{
    int lastFailure = RetCode::Ok;
    for (const HSharedPtr& entry : std::as_const(m_parameters)) {
        const int id = Parameters::idOf(entry);
        if (id == Parameters::NoId)
            continue;
        if (const int result = applyParameter(id, Parameters::valueOf(entry)); result != RetCode::Ok)
            lastFailure = result;
    }
    return lastFailure;
}

int CSetCommandExecutor::applyParameter(int id, const QString& value)
{
    if (id == SetParameterId::IsSelfUpdate && isTrue(value))
        m_isSelfUpdate = true;

    // A file restores many values that the namespaces hold already, which the state of the request
    // need not forbid: nothing changes.
    const bool isHeld = m_isImport && holdsAlready(id, value);
    if (!isHeld && !isCommandAllowed(id, value))
        return notTaken(id, RetCode::Refused);
    if (!isArgumentsValueValid(id, value)) {
        printError(QString("Argument value provided is invalid %1").arg(id));
        return notTaken(id, RetCode::InvalidValue);
    }
    return callSetter(id, value) || isHeld ? RetCode::Ok : notTaken(id, RetCode::Failed);
}

/// The internal keys of a file describe a self-update and are refused by design before its mark, so
/// only a setting counts as not taken.
int CSetCommandExecutor::notTaken(int id, int result)
{
    if (m_isImport && isPublicSetParameter(id))
        m_refusedKeys << setParameterName(id);
    return result;
}

bool CSetCommandExecutor::holdsAlready(int id, const QString& value)
{
    using Id = SetParameterId::Id;
    switch (id) {
    case Id::StagingDirectory:
        return isCurrentStagingDirectory(value);
    case Id::Mode:
        return equalsIgnoreCase(m_root.copy.text(Member::Mode), value);
    case Id::BaselineUri:
        return equalsIgnoreCase(m_settings.copy.text(Member::UriBaseline), value);
    case Id::StageRetryCount:
        return QString::number(m_settings.copy.integer(Member::StageRetryCount, -1)) == value.trimmed();
    case Id::EnableWexoQueuedUpdates:
        return m_settings.copy.hasMember(Member::EnableWexoQueuedUpdates)
               && m_settings.copy.flag(Member::EnableWexoQueuedUpdates) == isTrue(value);
    case Id::InstallStageOccurredMode:
        return m_settings.copy.text(Member::InstallOrStageOccurredViaMode) == value;
    default:
        return false;
    }
}

void CSetCommandExecutor::printDraftText(const QString& text)
{
    printUserMessage(text, /*simplify=*/false, /*newline=*/!text.endsWith('\n'), MsgInfo,
                     HealthLogCode::None);
}

/// Whether both namespaces pass their checks as they are to be written; if not, the user is told why.
bool CSetCommandExecutor::areDraftsValid()
{
    RefusedMembers refused;
    const bool rootIsValid = m_root.copy.isValid(&refused);
    if (m_settings.copy.isValid(&refused) && rootIsValid)
        return true;
    QStringList members;
    for (const RefusedMember& member : std::as_const(refused))
        members << member.member;
    printError(QString("Nothing was set: the Qarn settings on Wexo would still be invalid (%1)")
                   .arg(members.join(", ")));
    return false;
}

int CSetCommandExecutor::writeDrafts()
{
    // Neither is written unless both pass, so that a bad value in one does not leave half a change.
    // Nothing was sent then, so Wexo refused nothing: the values are not set only for the reason just told.
    if (!areDraftsValid()) {
        m_settings.valueNames.clear();
        m_root.valueNames.clear();
        return RetCode::Failed;
    }
    // What a namespace held already needs no write to be true.
    int result = writeSettings();
    const bool settingsWritten = result == RetCode::Ok;
    if (settingsWritten)
        result = writeRoot();
    if (m_isBaselineChanged && settingsWritten)
        takeOverAsRequestor();
    return result;
}

template <typename Namespace>
void CSetCommandExecutor::printClaims(const Draft<Namespace>& draft)
{
    for (const QString& claim : draft.claims)
        printDraftText(claim);
}

/// Names what is not in Wexo although it was taken: the namespace that holds it was not written.
void CSetCommandExecutor::reportUnwritten()
{
    const QStringList names = m_settings.valueNames + m_root.valueNames;
    m_settings.valueNames.clear();
    m_root.valueNames.clear();
    if (!names.isEmpty())
        printError(QString("Not set, as Wexo did not take it: %1").arg(names.join(", ")));
}

int CSetCommandExecutor::writeSettings()
{
    if (!m_settings.isChanged) {
        printClaims(m_settings);
        m_settings.valueNames.clear();
        return RetCode::Ok;
    }
    if (const int result = naxoInterface.setZQVToolsSettingsNS(m_settings.copy); result != RetCode::Ok) {
        printError("Failed to write into Qarn settings namespace");
        reportUnwritten();
        return result;
    }
    m_isSettingsChangeTaken = true;
    printClaims(m_settings);
    m_settings.valueNames.clear();
    if (!m_isBaselineChanged)
        return RetCode::Ok;

    if (naxoInterface.setString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus, RequestState::Pending)
        == RetCode::Ok)
        LOG_HEALTH("Install state set to pending");
    else
        reportIncomplete("Failed to set deploy state to pending");
    return RetCode::Ok;
}

int CSetCommandExecutor::writeRoot()
{
    if (!m_root.isChanged) {
        printClaims(m_root);
        return RetCode::Ok;
    }
    if (const int result = naxoInterface.setZQVToolsNS(m_root.copy); result != RetCode::Ok) {
        printError("Failed to write into Qarn namespace");
        reportUnwritten();
        return result;
    }
    printClaims(m_root);
    removePreviousStagingDirectory();
    // The service that a change of mode starts must not find the work locked.
    m_stagingLock.reset();
    if (!m_serviceChange)
        return RetCode::Ok;
    const int result = m_serviceChange->execute();
    if (result != RetCode::Ok && m_serviceChange == m_deregister)
        keepModeBefore();
    return result;
}

// The service still runs, or is still registered, and a mode that says otherwise would make the same
// command find nothing to change when it is run again.
void CSetCommandExecutor::keepModeBefore()
{
    if (naxoInterface.setString(ZQVTOOLS_NS, Member::Mode, m_modeBefore) != RetCode::Ok) {
        printError(QString("Unable to set Mode back to %1: run qarn -set mode=%1, then this command again")
                       .arg(m_modeBefore));
        return;
    }
    printError(QString("Mode stays %1 while the service is registered. Run the command again once the "
                       "service has finished its operation")
                   .arg(m_modeBefore));
}

void CSetCommandExecutor::takeOverAsRequestor()
{
    if (naxoInterface.setString(ZQVTOOLS_NS, Member::OperationRequestor,
                                OperationRequestorKind::OSAdministrator)
        != RetCode::Ok) {
        reportIncomplete("Unable to set operation requestor to OS Administrator");
        return;
    }
    LOG_INFO("Set operation requestor to OS Administrator");
    if (naxoInterface.setBool(ZQVTOOLS_SETTINGS_NS, Member::DirectDeploy, false) != RetCode::Ok)
        reportIncomplete("Failed to write into Qarn settings namespace");
}

void CSetCommandExecutor::reportIncomplete(const QString& error)
{
    printError(error);
    m_isIncomplete = true;
}

QString CSetCommandExecutor::requestState()
{
    return naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
}

bool CSetCommandExecutor::isTrue(const QString& value)
{
    return equalsIgnoreCase(value, "true");
}
