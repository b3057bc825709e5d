#include "isselfupdatecommandexecutor.h"

CIsSelfUpdateCommandExecutor::CIsSelfUpdateCommandExecutor(bool isAutoMode, bool isSilent,
                                                           CNAXOInterface& naxoInterface)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface)
{
}

bool CIsSelfUpdateCommandExecutor::isCommandAllowed()
{
    return true;
}

int CIsSelfUpdateCommandExecutor::execute()
{
    if (isCommandAllowed())
        printInfo(naxoInterface.getZQVToolsNS().flag(Member::IsSelfUpdate) ? "yes" : "no");
    return RetCode::Failed;
}
