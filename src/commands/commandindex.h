#pragma once

/// The commands. The numbers appear in the log, and 24 is not used.
namespace CommandIndex {
enum Index : int {
    Help = 1,
    Status = 2,
    Stage = 3,
    Deploy = 4,
    DeployReboot = 5,
    Set = 6,
    ImportConfig = 7,
    ExportConfig = 8,
    Register = 9,
    Deregister = 10,
    ClearStaging = 11,
    Activate = 12,
    Stop = 13,
    Start = 14,
    Version = 15,
    DeployFinish = 16,
    Verify = 17,
    Recover = 18, ///< Has no keyword.
    IsSelfUpdate = 19,
    Configure = 20,
    Schedule = 21, ///< Has no keyword.
    ImportKeys = 22,
    ImportConfigFromDorlo = 23,
    WexoQueuedUpdate = 25, ///< Has no keyword.
    ClearWexoCreds = 26,
};
} // namespace CommandIndex
