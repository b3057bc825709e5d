#pragma once

#include <QString>

/// Whether a process id that was recorded for the update manager still names it. The record comes from Wexo,
/// from an imported file or from a user, and the host gives an ended process's id to the next process that
/// starts, another user's too: only a process that is provably the update manager counts, so that nobody
/// keeps Qarn waiting, or makes it call a sound deployment failed, with a process of his own.
namespace UpdateManagerProcess {

/// True only while the process `pid` runs as root (its real and its effective user), runs the update
/// manager's program that is staged in `stagingDirectory` (the same file, by its file system and inode,
/// never through a link at its name), and started after that file was put there: an older process that
/// runs a deleted file whose inode the staged one reuses is not it. Every user of the recorded id asks here.
bool runs(qint64 pid, const QString& stagingDirectory);

} // namespace UpdateManagerProcess
