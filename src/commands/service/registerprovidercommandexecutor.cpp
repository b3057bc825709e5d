#include "registerprovidercommandexecutor.h"

CRegisterProviderCommandExecutor::CRegisterProviderCommandExecutor(bool isAutoMode, bool isSilent,
                                                                   CNAXOAdapter& naxoAdapter,
                                                                   CNAXOInterface& naxoInterface)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface), m_naxoAdapter(naxoAdapter)
{
}

int CRegisterProviderCommandExecutor::execute()
{
    LOG_INFO("Performing provider registration");
    return m_naxoAdapter.initializeZQVQARNNS(/*overwrite=*/true);
}
