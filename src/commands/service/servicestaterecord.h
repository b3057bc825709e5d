#pragma once

#include <QString>

class CNAXOInterface;

/// The ServiceState that Wexo is to show, and the one writer of it. A stop, or a service as it ends, whose
/// write Wexo does not take (another process holds the turn at Wexo, or Wexo is silent or away) leaves the
/// state in the work tree, and the next run that reaches Wexo writes it, as kept outcomes are. Otherwise
/// Wexo would go on showing "Running" for a service that has gone, which reads as one that was killed.
namespace ServiceStateRecord {

/// Writes the state. Stopped or Disabled that Wexo does not take is kept for a later run; a state that
/// Wexo takes replaces a kept one, and so does Running, which a service writes again at each run. False,
/// and logged, when Wexo did not take it.
bool write(CNAXOInterface& naxoInterface, const QString& state);
/// Writes a kept state once Wexo answers. Called by each command that has read Qarn's namespaces; a
/// service that starts again has dropped the kept state as it wrote Running.
void settle(CNAXOInterface& naxoInterface);
/// Whether a state waits for Wexo.
bool isKept();
/// Drops a kept state: a service runs again, which Wexo shows already.
void forget();

} // namespace ServiceStateRecord
