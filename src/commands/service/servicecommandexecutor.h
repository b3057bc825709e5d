#pragma once

#include "commandexecutor.h"
#include "zqvtoolsservicemanager.h"

/// What the executors that control the host service share. They also work while the management
/// processor is out of reach, and then do without the mode and the request state.
class CServiceCommandExecutor : public CCommandExecutor
{
protected:
    /// A null service manager is a std::runtime_error.
    CServiceCommandExecutor(bool isAutoMode, bool isSilent, CZQVToolsServiceManagerSharedPtr serviceManager,
                            CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface);

    /// Asks the processor, and keeps the answer in isWexoUsable.
    void checkWexo();

    QString requestState();
    bool isInAutomaticMode();
    /// Whether Qarn's own package is being installed, which has to bring the service back.
    bool isInstallingSelfUpdate();

    /// Prints the outcome of a command, and records it in the health log and as an event.
    void announce(const QString& message, const QString& event);

    const CZQVToolsServiceManagerSharedPtr serviceManager;
    CNAXOAdapter& naxoAdapter;
    bool isWexoUsable = false;
};
