#include "rebootcountdown.h"

#include "global.h"
#include "logger.h"
#include "waits.h"

#include <QDateTime>
#include <QFile>

namespace {

// A boot empties this folder. The file holds the end of the countdown, in seconds since the epoch.
const QString countdownFile = QStringLiteral("/var/run/qarn.reboot");

/// How long a host may take to stop its processes once the delay is over.
constexpr std::chrono::seconds shutdownTime = 5min;

} // namespace

void RebootCountdown::begin(std::chrono::seconds delay)
{
    const qint64 end = QDateTime::currentSecsSinceEpoch() + (delay + shutdownTime).count();
    if (!CGlobal::writeToFile(QString::number(end), countdownFile))
        LOG_WARN(QString("Unable to note the coming reboot in %1").arg(countdownFile));
}

bool RebootCountdown::isRunning()
{
    QString end;
    return QFile::exists(countdownFile) && CGlobal::readFromFile(end, countdownFile)
           && QDateTime::currentSecsSinceEpoch() < end.toLongLong();
}
