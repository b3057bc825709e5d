#pragma once

#include "esxclioutputparser.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QProcess;

/// The outcome of an installation, whatever kind of component it was.
enum class commonExitStatus { Failed = -1, Success = 0, RebootRequired = 1, UpToDate = 2 };

/// Exit code of a firmware component; any other value is a failure.
enum class eCompExitStatus { Success = 0, RebootRequired = 1, UpToDate = 2 };

/// Exit code of a software rpm component; any other value is a failure.
enum class eCompExitStatusSwRpm { Success = 0, RebootRequired = 2 };

/// Installs one component on the host: an offline bundle through esxcli, a firmware package through the
/// runner that it carries.
class CInstall
{
public:
    virtual ~CInstall() = default;

    /// Installs the zip file `component` in the folder `location`, blocking for as long as that takes, and
    /// then deletes it with all that was unpacked from it. A name that is no plain file name is refused.
    ///
    /// Returns 86 when nothing could be identified, run or evaluated; otherwise 0 for a bundle and the
    /// runner's exit status for a firmware package. So only `messageId` tells success from failure. It and
    /// `logText` stay as they were when nothing to install was found. Nothing keeps running after the call,
    /// a self-update included, so `processId` is never set.
    int deployVMwareComponent(const QString& location, const QString& component,
                              const QStringList& parameters, bool selfUpdate, QString& logText,
                              QString& messageId, long long& processId);

    /// Unpacks the component, up to three archives deep, until a firmware runner or a depot appears. Only
    /// then does it return true, and replace the arguments by the name and the folder of what it found.
    bool getOfflineBundleZip(QString& component, QString& location);

    /// Deletes what was unpacked from the component. Unlike CGlobal::removeFolder() it takes hidden files
    /// too.
    static void removeUnpackedFiles(const QString& component, const QString& location);

    /// Opens a new entry in the log that firmware runners append to. Returns 0, or 1 when a step failed.
    static int configureComponentLog(const QString& component);

    /// The last entry of that log without control characters, or NO_LOG_TAG when it cannot be read.
    static QString getCompUpdateLog();

    /// Replaces the component's own log file in the work tree. Returns 0, or 1 when it was not written.
    static int generateComponentLogFile(const QString& component, const QString& logText);
    /// What generateComponentLogFile() last wrote for the component; empty when there is nothing to read.
    static QString componentLog(const QString& component);

    /// The exit-code maps set the status; those that return a text return its message id.
    static QString mapReturnCode(eCompExitStatus exitCode, commonExitStatus& status);
    static QString mapReturnCodeSWRPM(eCompExitStatusSwRpm exitCode, commonExitStatus& status);
    static void mapESXiReturnCode(int resultCode, commonExitStatus& status);

    /// Maps the exit code of a finished process. A crash gives "UpdateFailed" and leaves the status alone.
    static QString getReturnCode(const QSharedPointer<QProcess>& process, commonExitStatus& status,
                                 bool isSoftwareRpm);

    /// Finds the set-up program among the files of a firmware rpm. Returns 0, or 1 when there is none.
    static int getFWRPMEntryPoint(const QString& package, QString& entryName, QString& entryPath);

private:
    struct Payload;
    struct Outcome;

    Outcome runFirmwarePackage(const Payload& payload, const QStringList& parameters);
    Outcome installBundle(const Payload& payload, const QStringList& parameters);
    bool judgeConsoleText(const QString& consoleText, Outcome& outcome);
    /// An installer's output may hold NUL characters, where the log files and the item's result log would
    /// end; what follows one is kept.
    static QString withoutNulCharacters(QString text);

    CEsxcliOutputParser m_parser;
};
