#pragma once

// What the status report and the views of the status command share. Scripts parse their lines, so
// the layout is fixed to the character, trailing blanks included.

#include "hintent.h"

#include <QString>

/// The labels of the status lines.
namespace StatusLabel {
inline const QString UpdateManager = "System Update Manager";
inline const QString UpdateManagerUrl = "Update Manager URL";
inline const QString DeployType = "Deploy Type";
inline const QString TaskStatus = "Task Status";
inline const QString StagingDirectory = "Staging Directory";
inline const QString BaselineUri = "Baseline URI";
inline const QString BaselineVersion = "Baseline Version";
inline const QString Mode = "Mode of Operation";
inline const QString PollingInterval = "Polling Interval In Minutes";
inline const QString ForceDeploy = "Force Deploy";
inline const QString OptionalComponents = "Optional Components";
inline const QString ScheduledStatus = "Scheduled Status";
inline const QString ScheduledTime = "Scheduled Time in UTC";
inline const QString CurrentTime = "Current Wexo Time in UTC";
inline const QString QueuedUpdates = "EnableWexoQueuedUpdates";
inline const QString UserAction = "User Action Needed";
inline const QString SecurityMode = "Wexo Security Mode";
} // namespace StatusLabel

namespace ReportFormat {

/// "Label.....: value     ", each part filled to 40 characters and never cut.
QString labelledLine(const QString& label, const QString& value);
void printLabelledLine(const QString& label, const QString& value);

QString yesOrNo(bool value);

// These hold their own empty lines, and lack only the last line break.
QString inventoryHeading();
QString stagingInventoryHeading();
QString componentHeading(int number);

/// The error that follows a report for which `source` could not be read. Unless the command tells the
/// cause itself, it points to the credentials and the log.
QString incompleteReport(const QString& source, bool isCauseTold = false);
/// The error that follows a report and the lines that name the settings' bad values.
inline const QString InvalidSettingsReport =
    "The report is incomplete: the Qarn settings on Wexo hold an invalid value. Mend it with qarn -set or "
    "qarn -importconfig.";

/// The value of the "Task Status" line: the states of the BIOS and storage tasks among the nodes of a
/// "TaskSettings" list, and of the deployment. Of two tasks of one type the later counts.
QString taskStatus(const HIntentList& configurationTasks, const QString& deployState);

} // namespace ReportFormat
