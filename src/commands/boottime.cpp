#include "boottime.h"

#include "global.h"
#include "logger.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QString recordedFormat = QStringLiteral("yyyyMMddhhmmss");

// The boot time is derived from the uptime, so two readings of one boot differ a little.
constexpr int toleranceSeconds = 5;

const QString keptFileName = QStringLiteral("lastboot");
// A few lines at most: anything longer is no record that Qarn wrote.
constexpr qint64 MaxRecordSize = 32;

QString keptPath()
{
    return CGlobal::g_engineTmpDir.absoluteFilePath(keptFileName);
}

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

bool BootTime::keep(const QString& recorded)
{
    QSaveFile file(keptPath());
    const QByteArray text = recorded.toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    LOG_ERROR(QString("Unable to write %1: %2").arg(keptPath(), file.errorString()));
    return false;
}

QString BootTime::latestRecorded(const QString& inWexo)
{
    QFile file(keptPath());
    const QString kept =
        file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.read(MaxRecordSize)).trimmed() : QString();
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
