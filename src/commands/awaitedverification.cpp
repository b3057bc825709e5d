#include "awaitedverification.h"

#include "global.h"
#include "logger.h"
#include "naxointerface.h"
#include "textutil.h"

#include "workrecord.h"

namespace {

// The digests of the request's baseline URI and of its version: a URI may carry a password.
const WorkRecord Record("awaited-verification", 2);

/// What tells one request from the next. It is kept apart, so that every road that asks whether a request
/// is still the one it took up can share a single definition.
QStringList identityOf(const QString& baseline, const QString& version)
{
    return {digestOf(baseline), digestOf(version)};
}

QString baselineShown(CNAXOInterface& naxoInterface)
{
    return naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaseline);
}

QString versionShown(CNAXOInterface& naxoInterface)
{
    return naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaselineVersion);
}

} // namespace

bool AwaitedVerification::record(CNAXOInterface& naxoInterface)
{
    if (!equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::Verify), VerifyState::Auto))
        return Record.clear();
    if (Record.write(identityOf(baselineShown(naxoInterface), versionShown(naxoInterface))))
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

bool AwaitedVerification::isOf(const QString& baseline, const QString& version)
{
    const QStringList recorded = Record.read();
    return !recorded.isEmpty() && recorded == identityOf(baseline, version);
}

bool AwaitedVerification::isOfRequestShown(CNAXOInterface& naxoInterface)
{
    return isOf(baselineShown(naxoInterface), versionShown(naxoInterface));
}

bool AwaitedVerification::isAwaited(const QString& state, const QString& verify, const QString& baseline,
                                    const QString& version)
{
    return isOneOfIgnoreCase(state, {RequestState::InstalledPendingReboot, RequestState::Activating})
           && isOneOfIgnoreCase(verify, {VerifyState::Auto, VerifyState::Verifying})
           && isOf(baseline, version);
}
