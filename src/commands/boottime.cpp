#include "boottime.h"

#include "global.h"
#include "logger.h"

#include "workrecord.h"

namespace {

const QString recordedFormat = QStringLiteral("yyyyMMddhhmmss");

// The boot time is derived from the uptime, so two readings of one boot differ a little.
constexpr int toleranceSeconds = 5;

const WorkRecord Kept("lastboot", 1);

QDateTime parsed(const QString& recorded)
{
    return QDateTime::fromString(recorded, recordedFormat);
}

} // namespace

QDateTime BootTime::current()
{
    QDateTime bootTime;
    return CGlobal::getLastBootTime(bootTime) ? bootTime : QDateTime();
}

QString BootTime::toText(const QDateTime& bootTime)
{
    return bootTime.toString(recordedFormat);
}

QDateTime BootTime::fromText(const QString& text)
{
    return parsed(text);
}

bool BootTime::isRecordedTime(const QString& text)
{
    return parsed(text).isValid();
}

bool BootTime::keep(const QString& recorded)
{
    return Kept.write({recorded});
}

QString BootTime::latestRecorded(const QString& inWexo)
{
    const QString kept = Kept.read().value(0);
    if (!parsed(kept).isValid())
        return parsed(inWexo).isValid() ? inWexo : QString();
    if (!parsed(inWexo).isValid() || parsed(kept) > parsed(inWexo))
        return kept;
    return inWexo;
}

bool BootTime::isLaterBoot(const QString& recorded, const QDateTime& bootTime)
{
    // Whole seconds are compared, since the recorded time has lost its fraction.
    const QDateTime recordedTime = parsed(recorded);
    return recordedTime.isValid() && bootTime.isValid()
           && bootTime.toSecsSinceEpoch() - recordedTime.toSecsSinceEpoch() > toleranceSeconds;
}
