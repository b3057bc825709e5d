#pragma once

/// Carries the stored records over from the version that was installed before this one.
class CMigrationSequence
{
public:
    /// Sets up this version's database and copies into it the records of the newest older version
    /// in the work tree, all or none. The older database is only read. A class that already has
    /// records here is left alone, so a second run does no harm.
    ///
    /// Returns 0, also when there is nothing to copy, and 1 on failure.
    int migrateDB();
};
