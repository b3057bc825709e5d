// Search queries, presence tests and the search across classes.

#include "conditionparser.h"
#include "dbconnectionpool.h"
#include "dbscheme.h"
#include "hintent.h"
#include "storeconsole.h"

#include <cstdio>

using namespace DBScheme;

namespace {

constexpr char EveryMember[] = "*";

/// The prototype of a registered record class; else null, with a message.
HSharedPtr recordClass(const QString& name)
{
    const HSharedPtr prototype = CHIntent::getRegisteredClass(name.trimmed());
    if (!prototype)
        printStoreMessage(QString("Class %1 not registered or doesn't exist\n").arg(name));
    else if (!prototype->isActiveRecord())
        printStoreMessage(QString("Class %1 is not an active record enabled class\n").arg(name));
    return prototype && prototype->isActiveRecord() ? prototype : HSharedPtr();
}

/// The columns and tables that a search across classes touches.
class JoinScope
{
public:
    /// The "table.column" of "Class.member", whose table becomes part of the search.
    QString column(const QString& element)
    {
        const QString qualified = CHIntent::createTabledotVariable(element);
        const QString table = qualified.section('.', 0, 0);
        if (!table.isEmpty() && !m_tables.contains(table))
            m_tables.append(table);
        return qualified;
    }

    /// Adds "Class", "Class.*" or "Class.member" to the result.
    bool select(const QString& element)
    {
        const QString member = element.section('.', 1).trimmed();
        QStringList elements;
        if (!member.isEmpty() && member != EveryMember)
            elements.append(element);
        else if (!CHIntent::addAllElements(element.section('.', 0, 0).trimmed(), elements))
            return false;

        for (const QString& each : elements) {
            const QString qualified = column(each);
            if (qualified.isEmpty())
                return false;
            m_selected.append(QString("%1 AS \"%1\"").arg(qualified));
        }
        return true;
    }

    QString selectClause() const { return "SELECT " + m_selected.join(',') + " FROM " + m_tables.join(','); }

private:
    QStringList m_selected;
    QStringList m_tables;
};

QString makeJoinQuery(const QStringList& elements, const QString& condition, const QString& sortKey,
                      bool ascending)
{
    JoinScope scope;
    const auto select = [&](const QString& element) { return scope.select(element); };
    if (elements.isEmpty() || !std::all_of(elements.begin(), elements.end(), select))
        return {};

    QString clauses;
    if (!condition.isEmpty()) {
        const QString where =
            conditionToSql(condition, [&](const QString& element) { return scope.column(element); });
        if (where.isEmpty())
            return {};
        clauses = " WHERE " + where;
    }
    if (const QString sortColumn = scope.column(sortKey); !sortColumn.isEmpty())
        clauses += orderClause(sortColumn, ascending);
    return scope.selectClause() + clauses;
}

HSharedPtr nodeOfJoinedRow(const Row& row)
{
    auto node = HSharedPtr::create();
    for (auto column = row.cbegin(); column != row.cend(); ++column) {
        const int typeId = CHIntent::stringToType(column.key().section(NameSeparator, -1));
        restoreMember(*node, column.key().section(NameSeparator, 0, -2), typeId, *column);
    }
    return node;
}

} // namespace

QString CHIntent::sortOrderString(const QString& sortKey, bool ascending) const
{
    return orderClause(hasMember(sortKey) ? makeColumnName(sortKey) : IdColumn, ascending);
}

QString CHIntent::makeSearchQuery(const QString& key, const QString& value, int offset, int limit,
                                  const QString& sortKey, bool ascending, bool withAttachable) const
{
    if (!hasMember(key))
        return {};
    return selectIds(m_name, withAttachable) + " WHERE " + makeColumnName(key) + '=' + literal(value)
           + sortOrderString(sortKey, ascending) + limitClause(offset, limit);
}

QString CHIntent::makeSearchQuery(const QStringList& keys, const QStringList& values, int offset, int limit,
                                  const QString& sortKey, bool ascending, bool withAttachable) const
{
    if (keys.size() != values.size())
        return {};
    QStringList conditions;
    for (int pair = 0; pair < keys.size(); ++pair) {
        if (hasMember(keys[pair]) && !values[pair].isEmpty())
            conditions.append(QString(" %1=%2 ").arg(makeColumnName(keys[pair]), literal(values[pair])));
    }
    if (conditions.isEmpty())
        return {};
    return selectIds(m_name, withAttachable) + " WHERE " + conditions.join(" AND ")
           + sortOrderString(sortKey, ascending) + limitClause(offset, limit);
}

QString CHIntent::makeConditionSearchQuery(const QString& condition, int offset, int count,
                                           const QString& orderBy, bool ascending) const
{
    const QString where =
        conditionToSql(condition, [this](const QString& member) { return makeColumnName(member); });
    if (where.isEmpty())
        return {};
    return selectIds(m_name, /*withAttachable=*/false) + " WHERE " + where
           + sortOrderString(orderBy, ascending) + limitClause(offset, count);
}

bool CHIntent::isPresent(const QString& className, bool& ok, const QString& key, const QString& value)
{
    return isPresent(className, ok, QStringList{key}, QStringList{value});
}

bool CHIntent::isPresent(const QString& className, bool& ok, const QStringList& keys,
                         const QStringList& values)
{
    ok = false;
    const HSharedPtr prototype = getRegisteredClass(className);
    if (!prototype)
        return false;
    const QString query = prototype->makeSearchQuery(keys, values, 0, 1, RecordMember::Id, /*ascending=*/true,
                                                     /*withAttachable=*/false);
    return !query.isEmpty() && isPresent_internal(query, ok);
}

bool CHIntent::isPresent_internal(const QString& query, bool& ok)
{
    const auto rows = selectRows(CPooledConnection().get(), "", query);
    ok = rows.has_value();
    return ok && !rows->isEmpty();
}

bool CHIntent::addAllElements(const QString& className, QStringList& out)
{
    const HSharedPtr prototype = recordClass(className);
    if (!prototype)
        return false;
    for (const QString& member : prototype->getMemberList())
        out.append(className + '.' + member);
    return true;
}

QString CHIntent::createTabledotVariable(const QString& text)
{
    const QStringList parts = text.split('.');
    const HSharedPtr prototype = parts.size() == 2 ? recordClass(parts.first()) : HSharedPtr();
    if (!prototype)
        return {};
    const QString member = parts.last().trimmed();
    const QString column = member == EveryMember ? member : prototype->makeColumnName(member);
    if (column.isEmpty()) {
        printStoreMessage(QString("Variable %1 not found in class %2\n").arg(parts.last(), parts.first()));
        return {};
    }
    return prototype->m_name + '.' + column;
}

HIntentList CHIntent::join(const QStringList& elements, bool& ok, const QString& condition,
                           const QString& sortKey, bool ascending, int offset, int limit)
{
    ok = false;
    const QString query = makeJoinQuery(elements, condition, sortKey, ascending);
    if (query.isEmpty())
        return {};
    const auto rows = selectRows(CPooledConnection().get(), "", query + limitClause(offset, limit));
    ok = rows.has_value();

    HIntentList nodes;
    for (const Row& row : rows.value_or(QList<Row>()))
        nodes.append(nodeOfJoinedRow(row));
    return nodes;
}
