#pragma once

/// What a stage or a deployment has done that Wexo may not show yet. A Qarn that is killed, or whose write of
/// the request state Wexo refuses, leaves this record in its work tree, and the next Qarn that takes the work
/// lock records the outcome from it. So a request never stays "Staging" or "Installing" with nobody at work,
/// and nothing is deployed a second time because Wexo did not hear of the first.
namespace UnrecordedOutcome {

enum class Kind {
    None,
    /// The baseline is staged, and only the state "Staged" is missing.
    Staged,
    /// The update manager's deploy run has started; its report tells the outcome once it has ended. With the
    /// request "Activating", the verification that followed the run at once has not ended.
    DeployRun,
};

/// False, and logged, when the record could not be written.
bool leave(Kind kind);
/// None also when the record cannot be read.
Kind read();
void clear();

} // namespace UnrecordedOutcome
