#include "servicecommandexecutor.h"

#include "textutil.h"

#include <stdexcept>
#include <utility>

CServiceCommandExecutor::CServiceCommandExecutor(bool isAutoMode, bool isSilent,
                                                 CZQVToolsServiceManagerSharedPtr serviceManager,
                                                 CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      serviceManager(std::move(serviceManager)),
      naxoAdapter(naxoAdapter)
{
    if (!this->serviceManager)
        throw std::runtime_error("Uninitialized pointer of type CZQVToolsServiceManagerSharedPtr");
}

void CServiceCommandExecutor::checkWexo()
{
    isWexoUsable = naxoAdapter.WexoversionAndUDCcheck() == RetCode::Ok;
}

QString CServiceCommandExecutor::requestState()
{
    return naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
}

bool CServiceCommandExecutor::isInAutomaticMode()
{
    return containsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::Mode), ServiceMode::Auto);
}

bool CServiceCommandExecutor::isInstallingSelfUpdate()
{
    return naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate)
           && equalsIgnoreCase(requestState(), RequestState::Installing);
}

void CServiceCommandExecutor::announce(const QString& message, const QString& event)
{
    printInfo(message, HealthLogCode::Service);
    logEvent(event);
}
