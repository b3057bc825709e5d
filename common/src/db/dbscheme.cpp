/*
 * Translates between the members of a record and the SQL text, column values and result rows that
 * hold them. storedForm() and restoreMember() are the two directions for a member's value and must
 * agree on each kind's format. The remaining functions build pieces of SQL or, in selectRows(),
 * run a statement and copy its whole result out.
 */
#include "dbscheme.h"
#include "dbstatement.h"
#include "memberkind.h"

#include <sqlite3.h>

namespace DBScheme {
namespace {

// An item that contains this sequence itself would be split in two when it is read back.
constexpr char ListSeparator[] = "|$|";
constexpr char StoredTrue[] = "TRUE";
constexpr char StoredFalse[] = "FALSE";

QString joinedItems(const QVariant& list)
{
    QStringList texts;
    for (const QVariant& item : itemsOf(list)) {
        // A bool becomes 1 or 0, so {true, false} is stored as "1|$|0", which splitItemsAs<bool>()
        // converts back.
        if (holds<bool>(&item))
            texts.append(QString::number(item.toInt()));
        else
            texts.append(holds<double>(&item) ? QString::number(item.toDouble()) : item.toString());
    }
    return texts.join(ListSeparator);
}

QStringList splitItems(const QVariant& stored)
{
    const QString text = stored.toString();
    // Splitting an empty text would give one empty item, so the empty list needs its own case.
    return text.isEmpty() ? QStringList() : text.split(ListSeparator);
}

template <typename T>
QList<T> splitItemsAs(const QVariant& stored)
{
    QList<T> items;
    for (const QString& text : splitItems(stored))
        items.append(QVariant(text).value<T>());
    return items;
}

QVariant columnValue(const CDBStatement& statement, int column)
{
    bool ok = false;
    switch (statement.columnType(column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return statement.getInt64(column, ok);
    case SQLITE_FLOAT:
        return statement.getDouble(column, ok);
    // Blobs end up here too and are read as text.
    default:
        return statement.getText(column, ok);
    }
}

} // namespace

QString quotedTable(const QString& name)
{
    // A quote inside the name is doubled, so a"b becomes "a""b". The copy is needed because
    // replace() changes the string it is called on.
    return '"' + QString(name).replace('"', "\"\"") + '"';
}

QString linkTable(const QString& className)
{
    // The suffix is added before quoting, so that the quotes enclose the whole name: Foo gives
    // "Foo_polymorphic".
    return quotedTable(className + "_polymorphic");
}

QString literal(const QString& text)
{
    return '\'' + QString(text).replace('\'', "''") + '\'';
}

QString selectIds(const QString& className, bool withAttachable)
{
    QStringList columns{IdColumn};
    if (withAttachable)
        columns << AttachableTypeColumn << AttachableIdColumn;
    // The class name goes in as it stands; all() and removeAll() first look it up as a registered
    // class.
    return QString("SELECT %1 FROM %2").arg(columns.join(','), className);
}

QString orderClause(const QString& column, bool ascending)
{
    return QString(" ORDER BY %1 %2").arg(column, ascending ? "ASC" : "DESC");
}

QString limitClause(int offset, int limit)
{
    // In SQLite's comma form the offset comes first: offset 20 and limit 10 give "LIMIT 20 , 10",
    // which skips 20 rows and returns at most 10.
    return offset == 0 ? QString(" LIMIT %1 ").arg(limit) : QString(" LIMIT %1 , %2").arg(offset).arg(limit);
}

QVariant storedForm(const QVariant& memberValue)
{
    const KindInfo& info = kindOf(memberValue);
    // Nodes are tested before lists, so a list of nodes never reaches joinedItems(). The column
    // gets just the first node's name, or an empty text when there is none; the nodes themselves
    // are found through the link table.
    if (info.holdsNodes()) {
        const auto first = itemsOf(memberValue).value(0).value<HSharedPtr>();
        return first ? first->getName() : QString();
    }
    if (info.isList())
        return joinedItems(memberValue);
    if (info.kind == MemberKind::Bool)
        return memberValue.toBool() ? StoredTrue : StoredFalse;
    return memberValue;
}

void restoreMember(CHIntent& node, const QString& member, int typeId, const QVariant& stored)
{
    const KindInfo* info = findKindOfType(typeId);
    if (!info)
        return;
    switch (info->kind) {
    case MemberKind::Bool:
        // The comparison is exact, so any stored value other than "TRUE", a number 1 included,
        // reads as false.
        node.amm(member, stored.toString() == StoredTrue);
        break;
    case MemberKind::Integer:
        node.amm(member, stored.toLongLong());
        break;
    case MemberKind::Double:
        node.amm(member, stored.toDouble());
        break;
    case MemberKind::String:
        node.amm(member, stored.toString());
        break;
    case MemberKind::BoolList:
        node.amm(member, splitItemsAs<bool>(stored));
        break;
    case MemberKind::IntList:
        node.amm(member, splitItemsAs<qlonglong>(stored));
        break;
    case MemberKind::DoubleList:
        node.amm(member, splitItemsAs<double>(stored));
        break;
    case MemberKind::StringList:
        node.amm(member, splitItems(stored));
        break;
    case MemberKind::Node:
    case MemberKind::NodeList:
        break;
    }
}

std::optional<QList<Row>> selectRows(const DBConnectionPtr& connection, const QString& prefix,
                                     const QString& sql, const QVariantList& values)
{
    const CScopedStatement statement(connection, sql, values);
    if (!statement)
        return std::nullopt;

    // Rows are copied out, so the caller can run further statements on the connection after this
    // one is gone.
    QList<Row> rows;
    for (statement->execute(); statement->hasRow(); statement->nextRow()) {
        Row row;
        for (int column = 0; column < statement->numColumns(); ++column)
            row.insert(statement->columnName(column), columnValue(*statement, column));
        rows.append(row);
    }
    // The loop ends on an error as well as after the last row. Rows gathered before an error are
    // dropped, so that a partial result can't pass for a complete one.
    if (!statement->isDone()) {
        statement->printStatusMsg(prefix);
        return std::nullopt;
    }
    return rows;
}

} // namespace DBScheme
