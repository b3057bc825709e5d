#pragma once

#include "hintent.h"

/// How records lie in the database: a table for each class, a column "<member>_h_<type word>" for
/// each member, and a link table "<class>_polymorphic" that lists the children of each record.
/// Databases of other versions follow the same scheme.
namespace DBScheme {

inline constexpr char NameSeparator[] = "_h_";
inline constexpr char IdColumn[] = "h_id_h_LONGLONG";
inline constexpr char AttachableIdColumn[] = "attachable_id_h_LONGLONG";
inline constexpr char AttachableTypeColumn[] = "attachable_type_h_STRING";

/// A table's name as it may stand in SQL, wherever the name came from.
QString quotedTable(const QString& name);
/// The quoted name of a class's link table.
QString linkTable(const QString& className);
/// The text as one SQL string literal.
QString literal(const QString& text);
/// "SELECT ... FROM ..." for the ids of a class's records, if wanted with their parents.
QString selectIds(const QString& className, bool withAttachable);
QString orderClause(const QString& column, bool ascending);
QString limitClause(int offset, int limit);

/// A member's value as its column holds it.
QVariant storedForm(const QVariant& memberValue);
/// Sets a member from its column's value. Child nodes are not in their column, so are left alone.
void restoreMember(CHIntent& node, const QString& member, int typeId, const QVariant& stored);

/// A row of a result, by column name. A NULL is an invalid value.
using Row = QVariantHash;

/// Runs a statement and gathers its rows; nothing, and a message that starts with `prefix`, when it
/// fails at any point. No read lock is left behind.
std::optional<QList<Row>> selectRows(const DBConnectionPtr& connection, const QString& prefix,
                                     const QString& sql, const QVariantList& values = {});

} // namespace DBScheme
