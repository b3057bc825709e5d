#include "deregistercommandexecutor.h"

#include <utility>

CDeregisterCommandExecutor::CDeregisterCommandExecutor(bool isAutoMode, bool isSilent,
                                                       CZQVToolsServiceManagerSharedPtr serviceManager,
                                                       CommandExecutorPtr stop, CNAXOAdapter& naxoAdapter,
                                                       CNAXOInterface& naxoInterface, bool removesProvider)
    : CServiceCommandExecutor(isAutoMode, isSilent, std::move(serviceManager), naxoAdapter, naxoInterface),
      m_stop(std::move(stop)),
      m_removesProvider(removesProvider)
{
}

int CDeregisterCommandExecutor::execute()
{
    const int result = removeService();
    // A service that is still at work needs its settings, and would register the provider anew.
    if (!m_removesProvider || result == RetCode::ServiceStopPending)
        return result;
    if (const int removal = removeProvider(); removal != RetCode::Ok || result == RetCode::Ok)
        return removal;

    // The provider's line must not read as the outcome of the whole command.
    printError(
        "The Qarn Naxo Provider was removed, but the service is still registered on this host. Service "
        "deregistration failed");
    return result;
}

int CDeregisterCommandExecutor::removeService()
{
    // Nothing is registered to be stopped or removed; the stop would only report that as its failure. A
    // service whose script is gone may still be at work, though, and is stopped like any other.
    if (serviceManager->getServiceStatus() == RetCode::ServiceNotRegistered
        && !serviceManager->isServiceProcessRunning()) {
        printInfo("Qarn is not registered as a service, so there is no service to deregister");
        return RetCode::Ok;
    }

    // A service that is still at work would go on without its script, and flash while the command says
    // that it is gone. Only this very process, whose own command is removing it, ends by itself, once that
    // command has ended; and it keeps the provider that it still needs.
    const int stopResult = m_stop->execute();
    const bool endsByItself = stopResult == RetCode::ServiceStopPending && !m_removesProvider
                              && serviceManager->isServiceThisProcess();
    if (stopResult != RetCode::Ok && !endsByItself) {
        announce("Failed to stop service. Service deregistration failed",
                 "Qarn failed to stop its service. Service deregistration failed");
        return stopResult;
    }
    const int result = serviceManager->unInstallService();
    if (result == RetCode::Ok)
        announce("Service deregistration successful", "Qarn service deregistration successful");
    else
        announce("Service deregistration failed", "Qarn service deregistration failed");
    return result;
}

int CDeregisterCommandExecutor::removeProvider()
{
    // A processor that does not answer may well hold the provider still.
    if (naxoAdapter.readNamespace(ZQVTOOLS_NS).isMissing)
        return RetCode::Ok;

    if (const int result = naxoAdapter.deregisterZQVToolsNS(); result != RetCode::Ok) {
        printError("Failed to remove the Qarn Naxo Provider");
        return result;
    }
    printInfo("Successfully removed Qarn Naxo Provider");
    naxoInterface.forgetRemovedProvider();
    return RetCode::Ok;
}
