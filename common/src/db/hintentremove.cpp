// Removing records with all that hangs under them, and the link tables that tell what does.

#include "dbscheme.h"
#include "hintent.h"

using namespace DBScheme;

namespace {

/// A removal by value takes at most this many records; a caller with more calls again.
constexpr int RemovalLimit = 9999;

} // namespace

// The whole tree is removed within a single transact() call, so the nested calls share one
// connection.
bool CHIntent::remove()
{
    return transact([this](const DBConnectionPtr& connection) { return remove_internal(connection); });
}

// The parent columns are selected along with the id, because deleteRecord() needs them to remove
// the link from the parent. The result is false when no record matches.
bool CHIntent::remove(const QString& className, const QString& key, const QString& value)
{
    const HSharedPtr prototype = getRegisteredClass(className);
    return prototype
           && executeRemoveQuery(prototype,
                                 prototype->makeSearchQuery(key, value, 0, RemovalLimit, RecordMember::Id,
                                                            /*ascending=*/true, /*withAttachable=*/true));
}

bool CHIntent::remove(const QString& className, const QStringList& keys, const QStringList& values)
{
    const HSharedPtr prototype = getRegisteredClass(className);
    if (!prototype)
        return false;
    // The query would pass over such a pair, and so match more records than were meant.
    const auto isMember = [&](const QString& key) { return prototype->hasMember(key); };
    // With the keys {a, b} and the values {1, ""}, for instance, the search would be for a = 1
    // alone.
    if (values.contains("") || !std::all_of(keys.begin(), keys.end(), isMember))
        return false;
    return executeRemoveQuery(prototype,
                              prototype->makeSearchQuery(keys, values, 0, RemovalLimit, RecordMember::Id,
                                                         /*ascending=*/true, /*withAttachable=*/true));
}

// Takes no limit, unlike the removals by value. An empty table gives false, since there is no row
// to delete.
bool CHIntent::removeAll(const QString& className)
{
    const HSharedPtr prototype = getRegisteredClass(className);
    return prototype && executeRemoveQuery(prototype, selectIds(className, /*withAttachable=*/true));
}

bool CHIntent::executeRemoveQuery(const HSharedPtr& prototype, const QString& query)
{
    // An empty query ends here, before transact() is called.
    return !query.isEmpty() && prototype->transact([&](const DBConnectionPtr& connection) {
        return prototype->remove_internal(connection, query);
    });
}

// Removes the nodes held in memory first, depth first, then the record itself. Nodes that were
// never stored are skipped together with whatever they hold. Stored children that are not held in
// memory go too, because deleteRecord() follows the link table.
bool CHIntent::remove_internal(const DBConnectionPtr& connection)
{
    for (const Child& held : heldNodes()) {
        if (held.node->isStored() && !held.node->remove_internal(connection))
            return false;
    }
    if (isStored()
        && !deleteRecord(connection, recordId(), text(RecordMember::AttachableType),
                         integer(RecordMember::AttachableId)))
        return false;
    // Reached for a record that was never stored as well, so remove() resets its members and
    // succeeds without touching a table of its own.
    addDefaultMembers();
    return true;
}

// The query has to select the id and both parent columns, as selectIds() does when asked for them.
// No match counts as a failure, and the first record that can't be deleted stops the rest.
bool CHIntent::remove_internal(const DBConnectionPtr& connection, const QString& query) const
{
    const auto rows = selectRows(connection, "", query);
    if (!rows || rows->isEmpty())
        return false;
    return std::all_of(rows->begin(), rows->end(), [&](const Row& row) {
        return deleteRecord(connection, row[IdColumn].toInt(), row[AttachableTypeColumn].toString(),
                            row[AttachableIdColumn].toInt());
    });
}

bool CHIntent::deleteRecord(const DBConnectionPtr& connection, int id, const QString& parentTable,
                            int parentId) const
{
    // A record at the top of a tree has no parent, and so no link to remove.
    const bool hasParent = !parentTable.isEmpty() && parentId != NotStored;
    if (hasParent
        && !runSql(connection,
                   "DELETE FROM " + linkTable(parentTable)
                       + " WHERE parent_id=? AND child_id=? AND child_type=?",
                   {parentId, id, m_name}))
        return false;
    return deleteChild(connection, m_name, id);
}

// Deletes a record and, recursively, what is linked under it, working from the tables alone and
// without loading objects. The links are read before they are deleted, as they are the only list
// of the children. Take a cycle in which A1 links to B2 and B2 to A1: A1's link is read and
// deleted, then B2's, and on the second visit A1 has no links left, so the recursion ends.
bool CHIntent::deleteChild(const DBConnectionPtr& connection, const QString& table, int id) const
{
    // The links go before the children, so that even a damaged table with a cycle comes to an end.
    const auto links = readLinks(connection, table, id);
    if (!links || !deleteLinks(connection, table, id))
        return false;
    for (const ChildLink& link : *links) {
        if (!deleteChild(connection, link.className, link.id))
            return false;
    }
    // The table may be any class named in a link row, hence the quoting.
    return runSql(connection, QString("DELETE FROM %1 WHERE %2=?").arg(quotedTable(table), IdColumn), {id});
}

// Removes the links down to the children. The link from the record's own parent is left to
// deleteRecord().
bool CHIntent::deleteLinks(const DBConnectionPtr& connection, const QString& parentTable, int parentId) const
{
    return runSql(connection, "DELETE FROM " + linkTable(parentTable) + " WHERE parent_id=?", {parentId});
}

std::optional<QList<CHIntent::ChildLink>> CHIntent::readLinks(const DBConnectionPtr& connection,
                                                              const QString& parentTable, int parentId) const
{
    const auto rows = selectRows(connection, m_name,
                                 "SELECT child_id, child_type, child_name FROM " + linkTable(parentTable)
                                     + " WHERE parent_id=? ORDER BY h_id",
                                 {parentId});
    // A failed query gives no value, unlike a record without children, which gives an empty list;
    // callers must stop on the first and go on with the second.
    if (!rows)
        return std::nullopt;
    QList<ChildLink> links;
    for (const Row& row : *rows) {
        const ChildLink link{row["child_id"].toInt(), row["child_type"].toString(),
                             row["child_name"].toString()};
        // Incomplete links are left out; a NULL id reads as 0 and is dropped here as well.
        if (link.id != 0 && !link.className.isEmpty() && !link.member.isEmpty())
            links.append(link);
    }
    return links;
}

// Maps each child's id to its class and member: id 7 of class Foo under the member items gives 7
// and "Foo_h_items". A multi-hash is needed because children of different classes can share an id.
// An empty childName matches each link.
QMultiHash<int, QString> CHIntent::getChildsFromPolymorphic(const DBConnectionPtr& connection,
                                                            const QString& childName,
                                                            const QString& parentTable, int parentId) const
{
    QMultiHash<int, QString> found;
    if (parentTable.isEmpty() || parentId < 1)
        return found;
    // A failed read is treated like a record without children, so the caller can't tell the two
    // apart.
    for (const ChildLink& link : readLinks(connection, parentTable, parentId).value_or(QList<ChildLink>())) {
        if (childName.isEmpty() || link.member == childName)
            found.insert(link.id, (link.className + NameSeparator + link.member).trimmed());
    }
    return found;
}
