#pragma once

#include <QString>

class CNAXOInterface;

/// The request whose deployment awaits its automatic verification. A deployment that is to be verified
/// automatically names its request here, in the work tree, so that the verification that follows in another
/// process, the service's after the reboot, tells that request from one that a client has put in its place
/// meanwhile: a change of the baseline URI alone leaves the state as it was, and a verification of it would
/// activate what nothing deployed.
namespace AwaitedVerification {

/// Names the request that Wexo shows now when its deployment is to be verified automatically ("Verify" is
/// "autoVerify"), and otherwise forgets any. False, and logged, when the record could not be written.
bool record(CNAXOInterface& naxoInterface);

/// Whether a deployment has named a request, and no service that ended by itself has forgotten it since.
bool exists();
/// False, and logged, when the record is still there.
bool forget();

/// Whether the request with this baseline is the one that the last deployment named: a request is known
/// across runs by its baseline URI alone (CRequestInHand::identityOf()).
bool isOf(const QString& baseline);
/// The same for the request that the settings show.
bool isOfRequestShown(CNAXOInterface& naxoInterface);

/// Whether a request in this state, with this "Verify" and this baseline, is the one whose
/// deployment awaits its automatic verification: a mark of a verification that was interrupted stands for
/// the choice that it replaced.
bool isAwaited(const QString& state, const QString& verify, const QString& baseline);

} // namespace AwaitedVerification
