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
    return m_removesProvider ? removeProvider() : result;
}

int CDeregisterCommandExecutor::removeService()
{
    if (const int result = m_stop->execute(); result != RetCode::Ok) {
        announce("Failed to stop service. Service deregistration failed",
                 "Qarn failed to stop its service. Service deregistration failed");
        return result;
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
