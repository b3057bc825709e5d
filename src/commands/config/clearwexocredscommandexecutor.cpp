#include "clearwexocredscommandexecutor.h"

#include "textutil.h"

CClearWEXOCredsCommandExecutor::CClearWEXOCredsCommandExecutor(bool isAutoMode, bool isSilent,
                                                               CNAXOInterface& naxoInterface,
                                                               CNAXOAdapter& naxoAdapter)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface), m_naxoAdapter(naxoAdapter)
{
}

bool CClearWEXOCredsCommandExecutor::isCommandAllowed()
{
    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (!isOneOfIgnoreCase(state, RequestState::UnderWay))
        return true;
    printInfo(QString("Current deploy status is %1. Wexo credentials cannot be cleared in this state")
                  .arg(oneLine(state)));
    return false;
}

int CClearWEXOCredsCommandExecutor::execute()
{
    switch (m_naxoAdapter.removeWexoCredentials()) {
    case CredentialStore::Removal::Removed:
        printInfo("Removed Wexo credentials from database.");
        return RetCode::Ok;
    case CredentialStore::Removal::NoneStored:
        printInfo("No Wexo credentials are stored, so there were none to remove.");
        return RetCode::Ok;
    case CredentialStore::Removal::Failed:
        break;
    }
    printError("Unable to remove Wexo credentials from database.");
    return RetCode::Failed;
}
