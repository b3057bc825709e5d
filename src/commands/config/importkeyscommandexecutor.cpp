/*
 * Takes the key directory from the command's parameters and has the security utility import the
 * public keys in it, then tells the user the outcome. The gate does more than judge: it also
 * stores the directory that execute() goes on to use, so it has to run first.
 */
#include "importkeyscommandexecutor.h"

#include "constants.h"
#include "membernames.h"
#include "requeststate.h"
#include "securityutilitylinux.h"
#include "textutil.h"

CImportKeysCommandExecutor::CImportKeysCommandExecutor(bool isAutoMode, bool isSilent,
                                                       CNAXOInterface& naxoInterface,
                                                       QSharedPointer<CSecurityUtilityLinux> verifier,
                                                       HIntentList parameters)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_verifier(std::move(verifier)),
      m_parameters(std::move(parameters))
{
}

bool CImportKeysCommandExecutor::isCommandAllowed()
{
    // The parameter's id is not looked at: the last value that is not empty wins, so "/a", "",
    // "/b" gives "/b".
    for (const HSharedPtr& parameter : m_parameters) {
        if (const QString value = Parameters::valueOf(parameter); !value.isEmpty())
            m_keyDirectory = value;
    }

    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    // Checked before the directory, so a command that fails on both counts is refused for the
    // state.
    if (equalsIgnoreCase(state, RequestState::Installing)) {
        printError("The Import of public keys has failed since the status is Installing.");
        return false;
    }
    if (m_keyDirectory.isEmpty()) {
        printError("The Import of public keys has failed. The command was not structured correctly.");
        return false;
    }
    return true;
}

int CImportKeysCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return RetCode::Failed;

    QString refusal;
    // The utility may fill in a reason, which is shown on one line; without one the user is
    // pointed to the logs. Its result is returned unchanged.
    const int result = m_verifier->importPublicKeys(m_keyDirectory, /*keysInDirectory=*/true, &refusal);
    if (result == RetCode::Ok)
        printInfo("The Import of the public keys has been successfully done.");
    else if (!refusal.isEmpty())
        printError(QString("The Import of public keys has failed, because %1").arg(oneLine(refusal)));
    else
        printInfo("The Import of public keys has failed. Check Logs for more details.");
    return result;
}
