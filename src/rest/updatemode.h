#pragma once

/// What the settings and the update task queue ask of Qarn. The values are return codes too: those
/// from 76 on carry a message id (see convertRetCodeToMessageID).
enum UpdateMode : int {
    Undetermined = 1,         ///< The task queue or Qarn's settings could not be read.
    QueueEmpty = 74,          ///< Queued updates are enabled and there is none.
    Legacy = 75,              ///< Queued updates are not enabled.
    QueuedPending = 76,       ///< The first unfinished item is pending.
    QueuedRebootPending = 77, ///< Every item is finished, but the completion is not recorded.
    QueuedInProgress = 78,    ///< The first unfinished item is in progress.
    QueuedCompleted = 79,     ///< Every item is finished and the completion is recorded.
};

/// The message id of a walk over the task queue that stopped short of its end: at an item that failed,
/// that is not yet due, or that waits for a reboot or for another party. No result code carries it.
inline const char* const QueuedUpdateStoppedMessageId = "WexoQueuedUpdateStopped";
