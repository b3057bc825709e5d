#include "helpcommandexecutor.h"

#include "global.h"

#include <QCoreApplication>

CHelpCommandExecutor::CHelpCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface)
{
}

int CHelpCommandExecutor::execute()
{
    QString text;
    if (!CGlobal::readFromFile(text, QCoreApplication::applicationDirPath() + "/" + HELP_FILE_NAME)) {
        printInfo(QString("Failed to read the %1 content").arg(HELP_FILE_NAME));
        return RetCode::Failed;
    }
    printUserMessage(text, /*simplify=*/false, /*newline=*/true, MsgConsoleOnly, HealthLogCode::None);
    return RetCode::Ok;
}
