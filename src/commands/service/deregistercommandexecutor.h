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

    /// Ok, or the result of the step that failed: a host without a service has nothing to deregister, and
    /// with `removesProvider` it is Ok only when the service and the provider are both gone. The provider
    /// is removed even when the service could not be, except while the service is still finishing an
    /// operation.
    int execute() override;

    /// Always true; it is the stop executor that may refuse.
    bool isCommandAllowed() override { return true; }

private:
    int removeService();
    int removeProvider();

    const CommandExecutorPtr m_stop;
    const bool m_removesProvider;
};
