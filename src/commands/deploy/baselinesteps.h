#pragma once

// What staging a baseline and deploying it have in common.

#include <QString>

/// Where the offline environment presents the service pack.
inline const QString OFFLINE_IMAGE_PATH = "/mnt/boot";

/// The baseline database, below the image's package directory and below the staging directory.
inline const QString BASELINE_DATABASE_FOLDER = "db";
inline const QString BASELINE_DATABASE_FILE = "BaselineDB.pdb";
QString baselineDatabaseIn(const QString& directory);

/// With a baseline database staged, removes what earlier runs of the update manager cached of theirs.
/// False when that was tried and removed nothing, or not all.
bool removeStaleDatabaseCache(const QString& stagingDirectory, bool debranded);
