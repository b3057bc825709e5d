#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

/// The shell's conventions, so that neither case can be mistaken for a program's own small exit codes.
namespace ExitStatus {
inline constexpr int NotRun = 127;
inline constexpr int SignalBase = 128; ///< Plus the number of the signal.
} // namespace ExitStatus

struct ChildOptions
{
    QString workingDirectory;                         ///< Empty: Qarn's own.
    std::optional<std::chrono::milliseconds> timeout; ///< None: wait without limit.
    QByteArray input;                                 ///< Written to standard input as it is.
    bool keepInputOpen = false; ///< Otherwise the child reads end-of-file after `input`.
    bool mergeErrorIntoOutput = false;
    QMap<QString, QString> environment; ///< Added to Qarn's own.
};

struct ChildResult
{
    enum class Outcome { Exited, Signalled, TimedOut, NotStarted };

    Outcome outcome = Outcome::NotStarted;
    /// The program's exit code when it exited; otherwise an ExitStatus, which is 127 or more.
    int exitCode = ExitStatus::NotRun;
    QByteArray output; ///< Not trimmed; after a time-out, what had been written until then.
    QByteArray error;

    bool exited() const { return outcome == Outcome::Exited; }
    bool succeeded() const { return exited() && exitCode == 0; }
    /// It ended in time, by exit or by signal.
    bool ended() const { return exited() || outcome == Outcome::Signalled; }
};

/// Runs a program (looked up in PATH when it has no "/") without a shell, and waits for it. A child
/// that outlasts the time-out is killed and reaped. Nothing is logged.
ChildResult runChild(const QString& program, const QStringList& arguments, const ChildOptions& options = {});

/// The same for a program that needs nothing but a time-out.
ChildResult runChild(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout);
