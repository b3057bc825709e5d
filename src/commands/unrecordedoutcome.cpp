#include "unrecordedoutcome.h"

#include "global.h"
#include "logger.h"
#include "naxointerface.h"
#include "textutil.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QString FileName = "unrecorded-outcome";
// A few lines at most: anything longer is no record that Qarn wrote.
constexpr qint64 MaxRecordSize = 256;
const QString StagedText = "Staged";
const QString DeployRunText = "DeployRun";

QString path()
{
    return CGlobal::g_engineTmpDir.absoluteFilePath(FileName);
}

QString baselineOf(CNAXOInterface& naxoInterface)
{
    return naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaseline);
}

UnrecordedOutcome::Kind drop(const QString& reason)
{
    LOG_WARN(QString("%1 %2; Qarn does not act on it and removes it").arg(path(), reason));
    UnrecordedOutcome::clear();
    return UnrecordedOutcome::Kind::None;
}

} // namespace

bool UnrecordedOutcome::leave(Kind kind, CNAXOInterface& naxoInterface)
{
    if (kind == Kind::None)
        return clear();
    // Written whole or not at all: half a record would be dropped as unknown.
    QSaveFile file(path());
    const QByteArray text = ((kind == Kind::Staged ? StagedText : DeployRunText) + '\n'
                             + digestOf(baselineOf(naxoInterface)) + '\n')
                                .toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    LOG_ERROR(QString("Unable to write %1: %2").arg(path(), file.errorString()));
    return false;
}

UnrecordedOutcome::Kind UnrecordedOutcome::read(CNAXOInterface& naxoInterface)
{
    if (!exists())
        return Kind::None;
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return drop(QString("cannot be read (%1)").arg(file.errorString()));
    const QStringList lines = QString::fromUtf8(file.read(MaxRecordSize)).split('\n', Qt::SkipEmptyParts);
    const bool isKnown = lines.size() == 2 && (lines[0] == StagedText || lines[0] == DeployRunText)
                         && lines[1].size() == DigestTextLength;
    if (!isKnown)
        return drop("holds no outcome that Qarn knows");

    // Without the request, nothing tells whose the record is; it waits for a command that can tell.
    const QString baseline = baselineOf(naxoInterface);
    if (baseline.isEmpty()) {
        LOG_WARN(QString("Wexo shows no baseline; %1 is kept for a later command").arg(path()));
        return Kind::None;
    }
    if (lines[1] != digestOf(baseline))
        return drop("belongs to another request than the one that Wexo shows");
    return lines[0] == StagedText ? Kind::Staged : Kind::DeployRun;
}

bool UnrecordedOutcome::exists()
{
    return QFile::exists(path());
}

bool UnrecordedOutcome::clear()
{
    if (!exists() || QFile::remove(path()))
        return true;
    LOG_ERROR(QString("Unable to remove %1").arg(path()));
    return false;
}
