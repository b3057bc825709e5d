#include "errorcommandexecutor.h"

CErrorCommandExecutor::CErrorCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                             const QString& reason)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface), m_reason(reason)
{
}

int CErrorCommandExecutor::execute()
{
    printError(m_reason);
    return RetCode::Failed;
}
