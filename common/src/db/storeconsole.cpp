#include "storeconsole.h"

#include "global.h"

void printStoreMessage(const QString& text)
{
    CGlobal::printOnConsole(text, /*newline=*/false);
}
