#include "systemgeneration.h"

#include "childprocess.h"
#include "constants.h"
#include "retcode.h"
#include "waits.h"

#include <QRegularExpression>

namespace {

constexpr auto DmidecodeTimeout = 5min;
constexpr int FirstRecentGeneration = 10;

QString firstCapture(const QString& pattern, const QString& text)
{
    return QRegularExpression(pattern).match(text).captured(1);
}

} // namespace

int getSystemGeneration(QString& generation)
{
    const ChildResult dmidecode = runChild("dmidecode", {"-t", "1"}, DmidecodeTimeout);
    if (!dmidecode.exited())
        return RetCode::Failed;

    const QString productName = firstCapture(REGEX_PRODUCT_NAME, QString::fromUtf8(dmidecode.output));
    const QString word = firstCapture(REGEX_SYSTEM_GENERATION, productName);
    if (word.isEmpty())
        return RetCode::Failed;
    generation = word;
    return RetCode::Ok;
}

bool isYrk10orHigher()
{
    QString generation;
    if (getSystemGeneration(generation) != RetCode::Ok)
        return true;
    return generation.remove("Yrk", Qt::CaseInsensitive).trimmed().toInt() >= FirstRecentGeneration;
}
