#pragma once

// What staging a baseline and deploying it have in common.

#include <QString>

class CCommandExecutor;

/// Where the offline environment presents the service pack.
inline const QString OFFLINE_IMAGE_PATH = "/mnt/boot";

/// The baseline database, below the image's package directory and below the staging directory.
inline const QString BASELINE_DATABASE_FOLDER = "db";
inline const QString BASELINE_DATABASE_FILE = "BaselineDB.pdb";
QString baselineDatabaseIn(const QString& directory);

/// The result of a stage or deploy that was not allowed: RetCode::Refused, or BreloRunningInstanceFound
/// while an update manager runs. That is published as an additional id; Failed when it cannot be.
int resultOfRefusal(CCommandExecutor& executor);

/// With a baseline database staged, removes what earlier runs of the update manager cached of theirs.
void removeStaleDatabaseCache(const QString& stagingDirectory, bool debranded);
