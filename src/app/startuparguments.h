#pragma once

#include <QString>

/// The arguments that Qarn's installer uses, which are no part of any command.
namespace StartupArgument {
inline const QString Installer = "-installer";
inline const QString MigrateDatabase = "-migratedb";
inline const QString Silent = "--silent";
inline const QString WaitForUpgrade = "/waitforupgrade";
} // namespace StartupArgument
