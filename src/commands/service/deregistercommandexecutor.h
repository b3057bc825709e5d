#pragma once

#include "servicecommandexecutor.h"

/// DEREGISTER: stops the service and uninstalls it.
class CDeregisterCommandExecutor : public CServiceCommandExecutor
{
public:
    /// `removesProvider` also takes Qarn's namespaces, and so its settings, off the management processor.
    CDeregisterCommandExecutor(bool isAutoMode, bool isSilent,
                               CZQVToolsServiceManagerSharedPtr serviceManager, CommandExecutorPtr stop,
                               CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface,
                               bool removesProvider);

    /// Ok, or the result of the step that failed. With `removesProvider` it is Ok exactly when the
    /// provider is gone, whatever became of the service; but nothing is removed while the service is
    /// still finishing an operation.
    int execute() override;

    /// Always true; it is the stop executor that may refuse.
    bool isCommandAllowed() override { return true; }

private:
    int removeService();
    int removeProvider();

    const CommandExecutorPtr m_stop;
    const bool m_removesProvider;
};
