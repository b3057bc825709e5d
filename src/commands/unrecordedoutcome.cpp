#include "unrecordedoutcome.h"

#include "boottime.h"
#include "global.h"
#include "logger.h"
#include "naxointerface.h"
#include "textutil.h"

#include "workrecord.h"

namespace {

// The outcome, the digest of the request's baseline URI, and the boot in which the record was left.
const WorkRecord Record("unrecorded-outcome", 3);
const QString UnknownBootTime = "unknown";
const QString StagedText = "Staged";
const QString DeployRunText = "DeployRun";

QString baselineOf(CNAXOInterface& naxoInterface)
{
    return naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaseline);
}

UnrecordedOutcome::Kind drop(const QString& reason)
{
    LOG_WARN(QString("%1 %2; Qarn does not act on it and removes it").arg(Record.path(), reason));
    UnrecordedOutcome::clear();
    return UnrecordedOutcome::Kind::None;
}

} // namespace

bool UnrecordedOutcome::leave(Kind kind, CNAXOInterface& naxoInterface)
{
    if (kind == Kind::None)
        return clear();
    const QString bootTime = BootTime::toText(BootTime::current());
    return Record.write({kind == Kind::Staged ? StagedText : DeployRunText,
                         digestOf(baselineOf(naxoInterface)),
                         bootTime.isEmpty() ? UnknownBootTime : bootTime});
}

UnrecordedOutcome::Kind UnrecordedOutcome::read(CNAXOInterface& naxoInterface)
{
    const QStringList lines = Record.read();
    if (lines.isEmpty())
        return Kind::None;
    const bool isKnown =
        (lines[0] == StagedText || lines[0] == DeployRunText) && lines[1].size() == DigestTextLength;
    if (!isKnown)
        return drop("holds no outcome that Qarn knows");

    // Without the request, nothing tells whose the record is; it waits for a command that can tell.
    const QString baseline = baselineOf(naxoInterface);
    if (baseline.isEmpty()) {
        LOG_WARN(QString("Wexo shows no baseline; %1 is kept for a later command").arg(Record.path()));
        return Kind::None;
    }
    if (lines[1] != digestOf(baseline)) {
        drop("belongs to another request than the one that Wexo shows");
        return lines[0] == DeployRunText ? Kind::EarlierRequestsDeployRun : Kind::None;
    }
    return lines[0] == StagedText ? Kind::Staged : Kind::DeployRun;
}

QString UnrecordedOutcome::bootTimeOfRun()
{
    const QStringList lines = Record.read();
    return lines.size() == 3 && lines[0] == DeployRunText && BootTime::isRecordedTime(lines[2]) ? lines[2]
                                                                                                : QString();
}

bool UnrecordedOutcome::exists()
{
    return Record.exists();
}

bool UnrecordedOutcome::clear()
{
    return Record.clear();
}
