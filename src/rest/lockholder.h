#pragma once

#include <QString>

/// Who holds the lock on the file that a descriptor has open, named only as far as it can be proven. The
/// kernel lists the process that took a lock, which may have ended since and left it to a child, and
/// whose number may then belong to another process; so a process is named only while it has that very
/// file open, and called Qarn only while it runs Qarn's own executable.
namespace LockHolder {

/// "process 1234", "another process of Qarn (process 1234)", or "another process" when nothing proves
/// who it is.
QString describe(int descriptor);

} // namespace LockHolder
