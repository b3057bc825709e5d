#include "registerprovidercommandexecutor.h"
#include "retrypolicy.h"

#include <stdexcept>
#include <string>

CRegisterProviderCommandExecutor::CRegisterProviderCommandExecutor(bool isAutoMode, bool isSilent,
                                                                   CNAXOAdapter& naxoAdapter,
                                                                   CNAXOInterface& naxoInterface)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface), m_naxoAdapter(naxoAdapter)
{
}

int CRegisterProviderCommandExecutor::execute()
{
    LOG_INFO("Performing provider registration");
    // The registration is a run of requests, each of which Wexo may refuse for a moment; it is asked again
    // as any request is, and does over what it had done.
    std::string failure;
    const int result = retryRequest(Retry::Write, [&] {
        try {
            return m_naxoAdapter.initializeZQVQARNNS(/*overwrite=*/true);
        } catch (const std::runtime_error& error) {
            failure = error.what();
            return int(RetCode::Failed);
        }
    });
    if (result != RetCode::Ok)
        throw std::runtime_error(failure);
    return result;
}
