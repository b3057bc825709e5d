#pragma once

#include "commandexecutor.h"

class CSecurityUtilityLinux;

/// IMPORTKEYS: makes the host and Qarn trust the package-signing keys of a directory.
class CImportKeysCommandExecutor : public CCommandExecutor
{
public:
    CImportKeysCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                               QSharedPointer<CSecurityUtilityLinux> verifier, HIntentList parameters);

    int execute() override;

    /// False without a directory among the parameters, and while a deployment is installing.
    bool isCommandAllowed() override;

private:
    const QSharedPointer<CSecurityUtilityLinux> m_verifier;
    const HIntentList m_parameters;
    QString m_keyDirectory;
};
