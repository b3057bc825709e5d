#pragma once

#include <QString>

/// What the set command and a configuration file can set.
namespace SetParameterId {
enum Id : int {
    PollingInterval = 1,
    Mode = 2,
    StagingDirectory = 3,
    Force = 4,
    IgnoreWarnings = 5,
    OptionalComponents = 6,
    Action = 7,
    RebootMessage = 8,
    RebootDelay = 9,
    BaselineUri = 10,
    SaveLogs = 11,
    StageRetryCount = 12,
    TpmBypassFlag = 13,
    OperationRequestor = 14,
    IsSelfUpdate = 15,
    SelfUpdateStatus = 16,
    QarnCompName = 17,
    ManagerPid = 18,
    RequestStatus = 19,
    BaselineVersion = 20,
    InstallStageOccurredMode = 21,
    Verify = 22,
    RebootAllowed = 23,
    EnableWexoQueuedUpdates = 24,
    WexoUserName = 25,
    WexoPassword = 26,
    DirectDeploy = 27,
};
} // namespace SetParameterId

/// The words in the values of FORCE and OPTIONALCOMPONENTS.
namespace OptionWord {
inline const QString None = "None";
inline const QString All = "ALL";
inline const QString Downgrade = "DOWNGRADE";
inline const QString Rewrite = "REWRITE";
inline const QString Firmware = "FIRMWARE";
inline const QString Software = "SOFTWARE";
inline const QString Snmp = "SNMP";
inline const QString Kuvo = "KUVO";
inline const QString Wbem = "WBEM";
} // namespace OptionWord

/// The name on the command line and in a configuration file, in upper case; empty for an unknown id.
/// The rules for the values are static members of CCommand.
QString setParameterName(int id);

/// Whether the id is a setting of the administrator's, rather than a record of a self-update in progress
/// or of Qarn's own.
bool isPublicSetParameter(int id);
