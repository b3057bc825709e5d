#include "boottime.h"

#include "global.h"

namespace {

const QString recordedFormat = QStringLiteral("yyyyMMddhhmmss");

// The boot time is derived from the uptime, so two readings of one boot differ a little.
constexpr int toleranceSeconds = 5;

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

bool BootTime::isLaterBoot(const QString& recorded, const QDateTime& bootTime)
{
    // Whole seconds are compared, since the recorded time has lost its fraction.
    const QDateTime recordedTime = QDateTime::fromString(recorded, recordedFormat);
    return recordedTime.isValid() && bootTime.isValid()
           && bootTime.toSecsSinceEpoch() - recordedTime.toSecsSinceEpoch() > toleranceSeconds;
}
