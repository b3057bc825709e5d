#pragma once

#include "servicecommandexecutor.h"

/// START: starts the registered service.
class CStartCommandExecutor : public CServiceCommandExecutor
{
public:
    CStartCommandExecutor(bool isAutoMode, bool isSilent, CZQVToolsServiceManagerSharedPtr serviceManager,
                          CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface, bool isQueuedUpdateMode);

    /// Ok when the service runs or is still starting; Failed otherwise, also after a refusal.
    int execute() override;

    /// False while a baseline is being staged or installed.
    bool isCommandAllowed() override;

private:
    bool hasWorkForService();
    int start();

    const bool m_isQueuedUpdateMode;
};
