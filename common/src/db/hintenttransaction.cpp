// Statements and transactions.

#include "dbconnectionpool.h"
#include "dbscheme.h"
#include "hintent.h"

bool CHIntent::runSql(const DBConnectionPtr& connection, const QString& sql, const QVariantList& values) const
{
    return DBScheme::selectRows(connection, m_name, sql, values).has_value();
}

bool CHIntent::executeStatement(const DBConnectionPtr& connection, const QString& sql,
                                bool rollbackOnFailure) const
{
    if (!connection || sql.isEmpty())
        return false;
    if (runSql(connection, sql))
        return true;
    if (rollbackOnFailure && connection->isInTransaction())
        rollBack(connection);
    return false;
}

bool CHIntent::sqlTransaction(const DBConnectionPtr& connection, bool begin) const
{
    // The write lock is taken at once. If the service and a command both read first and asked for
    // it later, each would wait for the other for ever.
    return executeStatement(connection, begin ? "BEGIN IMMEDIATE" : "COMMIT", /*rollbackOnFailure=*/!begin);
}

bool CHIntent::rollBack(const DBConnectionPtr& connection) const
{
    return runSql(connection, "ROLLBACK");
}

bool CHIntent::transact(const std::function<bool(const DBConnectionPtr&)>& work)
{
    QHash<CHIntent*, QMap<QString, QVariant>> before;
    for (CHIntent* node : subtree())
        before.insert(node, node->m_members);

    const CPooledConnection pooled;
    const DBConnectionPtr& connection = pooled.get();
    if (!sqlTransaction(connection, /*begin=*/true))
        return false;
    if (work(connection) && sqlTransaction(connection, /*begin=*/false))
        return true;

    if (connection->isInTransaction())
        rollBack(connection);
    // Ids that were handed out or cleared on the way would no longer match the database.
    for (auto node = before.cbegin(); node != before.cend(); ++node)
        node.key()->m_members = *node;
    return false;
}
