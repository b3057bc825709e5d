#pragma once

#include <QString>

// Each installed version keeps its own database, in a folder of the work tree named after it.

/// "2_3_6_0" for version "2.3.6.0".
QString versionFolderName(const QString& version);

/// The database file in a version folder of the work tree, with links resolved.
QString databasePath(const QString& versionFolder);
