#pragma once

#include "servicecommandexecutor.h"

/// REGISTER: installs Qarn as a service of the host, and starts it.
class CRegisterCommandExecutor : public CServiceCommandExecutor
{
public:
    /// On demand there is nothing to register, unless `inAnyMode` is set. `withoutStart` leaves starting
    /// the service to the host's next boot.
    CRegisterCommandExecutor(bool isAutoMode, bool isSilent, CZQVToolsServiceManagerSharedPtr serviceManager,
                             CommandExecutorPtr start, QString executablePath, CNAXOAdapter& naxoAdapter,
                             CNAXOInterface& naxoInterface, bool inAnyMode, bool withoutStart);

    /// Ok, Refused, or the result of the installation or start that failed.
    int execute() override;

    /// False while a baseline is being staged, installed or activated.
    bool isCommandAllowed() override;

private:
    int installAndStart();
    int install();
    void createStagingDirectory();

    const CommandExecutorPtr m_start;
    const QString m_executablePath;
    const bool m_inAnyMode;
    const bool m_withoutStart;
};
