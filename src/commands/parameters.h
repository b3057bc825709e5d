#pragma once

#include "hintent.h"

#include <QString>

/// The names of command parameters, other than those of the set command. Case does not matter.
namespace ParameterName {
inline const QString Dir = "dir";
inline const QString FileName = "FILENAME";
inline const QString Force = "force";
inline const QString ImportEverything = "importeverything";
inline const QString ImportKeys = "IMPORTKEYS";
inline const QString NoAutoVerify = "noautoverify";
inline const QString OfflineHighSecurity = "offlinehighsecurity";
inline const QString Options = "options";
inline const QString ReturnCode = "qarnreturncode";
inline const QString ServerSettings = "serversettings";
inline const QString Short = "short";
inline const QString Simulate = "simulate";
inline const QString Stage = "stage";
inline const QString WexoPassword = "WEXOPASSWORD";
inline const QString WexoUserName = "WEXOUSERNAME";
} // namespace ParameterName

/// What the "options" of the configure command may contain, in any case.
namespace ConfigureOption {
inline const QString Bios = "BIOS";
inline const QString LocalStorage = "LOCALSTORAGE";
} // namespace ConfigureOption

/// A command's parameters travel to its executor as a list of entries: nodes with a name, a value
/// (empty for a flag) and, for the set command, a SetParameterId. Names are compared without regard
/// to case.
namespace Parameters {

inline constexpr int NoId = -1;

HSharedPtr entry(const QString& name, const QString& value = {}, int id = NoId);

QString nameOf(const HSharedPtr& entry);
QString valueOf(const HSharedPtr& entry);
int idOf(const HSharedPtr& entry);
bool isNamed(const HSharedPtr& entry, const QString& name);

bool contains(const HIntentList& entries, const QString& name);
/// Whether the very first entry has that name.
bool startsWith(const HIntentList& entries, const QString& name);
/// The value of the last entry of that name; empty when there is none.
QString value(const HIntentList& entries, const QString& name);

} // namespace Parameters
