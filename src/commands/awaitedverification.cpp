/*
 * Keeps the identity of a deployed request in a work record and later compares it with a baseline
 * at hand. record() and isOf() build that identity through the same helper, so both sides of the
 * comparison have the same form.
 */
#include "awaitedverification.h"

#include "global.h"
#include "logger.h"
#include "naxointerface.h"
#include "requestinhand.h"
#include "textutil.h"

#include "workrecord.h"

namespace {

// The request's identity, as every record of the work tree keeps it.
const WorkRecord Record("awaited-verification", 1);

QStringList identityOf(const QString& baseline)
{
    return {CRequestInHand::identityOf(baseline)};
}

QString baselineShown(CNAXOInterface& naxoInterface)
{
    return naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaseline);
}

} // namespace

bool AwaitedVerification::record(CNAXOInterface& naxoInterface)
{
    // With any other choice an earlier record is cleared, or its request would go on passing
    // isOf().
    if (!equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::Verify), VerifyState::Auto))
        return Record.clear();
    if (Record.write(identityOf(baselineShown(naxoInterface))))
        return true;
    LOG_WARN("Unable to record the request that awaits its automatic verification; the service does not "
             "verify it, and qarn -verify does");
    return false;
}

bool AwaitedVerification::exists()
{
    return Record.exists();
}

bool AwaitedVerification::forget()
{
    return Record.clear();
}

bool AwaitedVerification::isOf(const QString& baseline)
{
    // An empty list means that no request is named, and it matches no baseline.
    const QStringList recorded = Record.read();
    return !recorded.isEmpty() && recorded == identityOf(baseline);
}

bool AwaitedVerification::isOfRequestShown(CNAXOInterface& naxoInterface)
{
    return isOf(baselineShown(naxoInterface));
}

bool AwaitedVerification::isAwaited(const QString& state, const QString& verify, const QString& baseline)
{
    // The state and "Verify" are tested first, so the record is read only when both fit.
    return isOneOfIgnoreCase(state, {RequestState::InstalledPendingReboot, RequestState::Activating})
           && isOneOfIgnoreCase(verify, {VerifyState::Auto, VerifyState::Verifying}) && isOf(baseline);
}
