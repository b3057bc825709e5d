#include "versioncommandexecutor.h"

CVersionCommandExecutor::CVersionCommandExecutor(bool isAutoMode, bool isSilent,
                                                 CNAXOInterface& naxoInterface, bool isShortForm)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface), isShortForm(isShortForm)
{
}

int CVersionCommandExecutor::execute()
{
    const QString version = QString(R"(%1 "%2")").arg(QarnVersion::Number).arg(QarnVersion::Build);
    printInfo(isShortForm ? version : QString("%1 version %2").arg("Qarn", version));
    return RetCode::Ok;
}
