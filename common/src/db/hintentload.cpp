// Finding stored records and loading them.

#include "dbconnectionpool.h"
#include "dbscheme.h"
#include "hintent.h"

using namespace DBScheme;

// Sorting by ascending id with a limit of 1 picks the matching record with the lowest id. A null
// result with `ok` true means that nothing matched; with `ok` false the search itself failed.
HSharedPtr CHIntent::findOne(const QString& className, bool& ok, const QString& key, const QString& value)
{
    return find(className, ok, key, value, 0, 1, RecordMember::Id, /*ascending=*/true).value(0);
}

HSharedPtr CHIntent::findOne(const QString& className, bool& ok, const QStringList& keys,
                             const QStringList& values)
{
    return find(className, ok, keys, values, 0, 1, RecordMember::Id, /*ascending=*/true).value(0);
}

HSharedPtr CHIntent::findOne(const QString& className, bool& ok, const QString& condition)
{
    return find(className, ok, condition, 0, 1, RecordMember::Id, /*ascending=*/true).value(0);
}

// The lambda captures by reference, which holds because loadSelected() calls it before returning.
HIntentList CHIntent::find(const QString& className, bool& ok, const QString& key, const QString& value,
                           int offset, int limit, const QString& sortKey, bool ascending)
{
    return loadSelected(className, ok, [&](const CHIntent& prototype) {
        return prototype.makeSearchQuery(key, value, offset, limit, sortKey, ascending,
                                         /*withAttachable=*/false);
    });
}

// A pair with an unknown key or an empty value is passed over by the query and narrows nothing,
// whereas remove() with the same lists refuses it.
HIntentList CHIntent::find(const QString& className, bool& ok, const QStringList& keys,
                           const QStringList& values, int offset, int limit, const QString& sortKey,
                           bool ascending)
{
    return loadSelected(className, ok, [&](const CHIntent& prototype) {
        return prototype.makeSearchQuery(keys, values, offset, limit, sortKey, ascending,
                                         /*withAttachable=*/false);
    });
}

HIntentList CHIntent::find(const QString& className, bool& ok, const QString& condition, int offset,
                           int count, const QString& orderBy, bool ascending)
{
    return loadSelected(className, ok, [&](const CHIntent& prototype) {
        return prototype.makeConditionSearchQuery(condition, offset, count, orderBy, ascending);
    });
}

HIntentList CHIntent::all(const QString& className, bool& ok, int offset, int limit, const QString& sortKey,
                          bool ascending)
{
    return loadSelected(className, ok, [&](const CHIntent& prototype) {
        // The order of the pieces matters: SQL wants ORDER BY before LIMIT.
        return selectIds(className, /*withAttachable=*/false) + prototype.sortOrderString(sortKey, ascending)
               + limitClause(offset, limit);
    });
}

// Common path of the searches: the prototype builds a query for ids, then each id is loaded as a
// full record with its children. It is all or nothing: if one record can't be loaded, for instance
// because it was deleted after its id was read, the result is empty and `ok` stays false.
HIntentList CHIntent::loadSelected(const QString& className, bool& ok,
                                   const std::function<QString(const CHIntent&)>& makeQuery)
{
    // Set first, so that each early return below counts as a failure.
    ok = false;
    const HSharedPtr prototype = getRegisteredClass(className);
    const QString query = prototype ? makeQuery(*prototype) : QString();
    // An empty query stands for an unregistered class or a search that the prototype could not
    // build.
    if (query.isEmpty())
        return {};

    const CPooledConnection connection;
    const auto rows = selectRows(connection.get(), "", query);
    if (!rows)
        return {};
    HIntentList records;
    for (const Row& row : *rows) {
        // The same connection serves the whole result. Depth counts from 1 for the records that
        // were asked for, so their children are at 2 and grandchildren at 3.
        records.append(loadRecord(connection.get(), className, row[IdColumn].toInt(), 1));
        if (!records.last())
            return {};
    }
    ok = true;
    return records;
}

// Builds an empty object of the class, fills its members from its row and then attaches its
// children, which come back here through loadChildren(). A tree deeper than MaxDepth is not cut
// short: the null record at the limit makes each level above it fail as well.
HSharedPtr CHIntent::loadRecord(const DBConnectionPtr& connection, const QString& className, int id,
                                int depth)
{
    // The limit also ends a cycle in a damaged link table.
    const HSharedPtr record(depth > MaxDepth ? nullptr : factory(className, /*create=*/false));
    // The row goes first, because loadChildren() looks up the links by recordId().
    const bool loaded = record && record->loadRow(connection, id) && record->loadChildren(connection, depth);
    return loaded ? record : HSharedPtr();
}

bool CHIntent::loadRow(const DBConnectionPtr& connection, int id)
{
    const auto rows =
        selectRows(connection, m_name, QString("SELECT * FROM %1 WHERE %2=?").arg(m_name, IdColumn), {id});
    // An id without a row is a failure, just like a failed query.
    if (!rows || rows->isEmpty())
        return false;
    // An older version's table may lack a column; its member then keeps the class's default.
    for (const QString& member : getMemberList()) {
        // A NULL is an invalid value as well, so it also leaves the default in place.
        if (const QVariant stored = rows->first().value(makeColumnName(member)); stored.isValid())
            restoreMember(*this, member, type(member), stored);
    }
    return true;
}

bool CHIntent::loadChildren(const DBConnectionPtr& connection, int depth)
{
    const auto links = readLinks(connection, m_name, recordId());
    if (!links)
        return false;
    // Node lists are emptied before the links are followed, so that the nodes appended below are
    // their whole content and a list without links ends up empty.
    for (const QString& member : getMemberList()) {
        if (type(member) == m_hintentlist_id)
            amm(member, HIntentList());
    }
    // readLinks() sorts by the link's h_id, so list items are appended in that order.
    for (const ChildLink& link : *links) {
        // A link whose member the class does not have is skipped rather than treated as an error.
        if (!hasMember(link.member))
            continue;
        const HSharedPtr node = loadRecord(connection, link.className, link.id, depth + 1);
        if (!node)
            return false;
        // When append() does not take the node, it is set as the member's value; with several
        // links to such a member, the last one stays.
        if (!append(link.member, node))
            amm(link.member, node);
    }
    return true;
}
