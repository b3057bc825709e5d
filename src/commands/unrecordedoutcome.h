#pragma once

#include <QString>

class CNAXOInterface;

/// What a stage or a deployment has done that Wexo may not show yet. A Qarn that is killed, or whose write of
/// the request state Wexo refuses, leaves this record in its work tree, and the next Qarn that takes the work
/// lock records the outcome from it. So a request never stays "Staging" or "Installing" with nobody at work,
/// and nothing is deployed a second time because Wexo did not hear of the first.
///
/// The record names the request that it belongs to, and a stage or a deployment removes any record before it
/// begins: a record left from an earlier request would otherwise settle a later one that was interrupted as
/// done, with the outcome of a run that was not its own.
namespace UnrecordedOutcome {

enum class Kind {
    None,
    /// The baseline is staged, and only the state "Staged" is missing.
    Staged,
    /// The update manager's deploy run has started; its report tells the outcome once it has ended. With the
    /// request "Activating", the verification that followed the run at once has not ended.
    DeployRun,
    /// A deploy run whose record belonged to an earlier request than the one that Wexo shows now: its
    /// packages wait for a reboot, but nothing was deployed for the request that Wexo shows.
    EarlierRequestsDeployRun,
};

/// For the request that Wexo shows now. False, and logged, when the record could not be written.
bool leave(Kind kind, CNAXOInterface& naxoInterface);
/// The record of the request that Wexo shows now. None when there is none; a record that cannot be read, or
/// that belongs to another request, is dropped and logged, and a dropped deploy run is told as
/// EarlierRequestsDeployRun. While Wexo shows no baseline, a record is kept
/// for a later command, and None is returned.
Kind read(CNAXOInterface& naxoInterface);
/// The boot time, as BootTime records it, of the boot in which the update manager's deploy run began; empty
/// when there is no such record or the time was not known. A run that ended without its Qarn may be recorded
/// only after a reboot, and belongs to the boot in which it ran.
QString bootTimeOfRun();
/// Whether there is a record, of whichever request.
bool exists();
/// False, and logged, when a record is still there.
bool clear();

} // namespace UnrecordedOutcome
