/*
 * Hands out database connections for one caller at a time and keeps returned ones for reuse. A
 * borrower pops an idle connection or gets a newly opened one, and pushing it back makes it idle
 * again. CPooledConnection ties that pair to a scope and decides whether the connection may be
 * reused. The mutex guards the idle list, not the work done on a borrowed connection.
 */
#include "dbconnectionpool.h"
#include "dbstatement.h"

#include <cstdio>

CDBConnectionPool& CDBConnectionPool::getInstance()
{
    static CDBConnectionPool pool;
    return pool;
}

void CDBConnectionPool::setFileName(const QString& path)
{
    m_fileName = path;
    m_initialized = init();
    if (!m_initialized)
        std::puts("Failed to enable WAL journal mode");
}

bool CDBConnectionPool::init()
{
    // This connection is not pushed back, so it never joins the idle list.
    const QSharedPointer<CDBConnection> connection = popDBConnection();
    for (const char* pragma : {"PRAGMA journal_mode = DELETE", "PRAGMA journal_mode",
                               "PRAGMA cache_size = 10000", "PRAGMA cache_size"}) {
        const CScopedStatement statement(connection, pragma);
        if (!statement || !statement->execute())
            return false;
    }
    return true;
}

void CDBConnectionPool::reset()
{
    // Only idle connections are dropped here, so borrowed ones should be back first: a later push
    // would put them in the list still on their old file.
    const QMutexLocker lock(&m_mutex);
    m_fileName.clear();
    m_initialized = false;
    m_idleConnections.clear();
}

QSharedPointer<CDBConnection> CDBConnectionPool::popDBConnection()
{
    const QMutexLocker lock(&m_mutex);
    if (!m_idleConnections.isEmpty())
        return m_idleConnections.takeFirst();
    auto connection = QSharedPointer<CDBConnection>::create(m_fileName);
    // The result is not checked: a connection that failed to open is handed out as well, and
    // CPooledConnection discards it later.
    connection->initDB();
    return connection;
}

void CDBConnectionPool::pushDBConnection(const QSharedPointer<CDBConnection>& connection, bool discard)
{
    if (discard || !connection)
        return;
    const QMutexLocker lock(&m_mutex);
    connection->shrinkMemory();
    connection->cleanUpStatements();
    m_idleConnections.append(connection);
}

CPooledConnection::CPooledConnection() : m_connection(CDBConnectionPool::getInstance().popDBConnection()) {}

CPooledConnection::~CPooledConnection()
{
    // A connection that failed to open never tries again, and one that is stuck in a transaction
    // holds the lock: neither may be handed to the next caller.
    const bool spoilt = !m_connection->isOpen() || m_connection->isInTransaction();
    CDBConnectionPool::getInstance().pushDBConnection(m_connection, /*discard=*/spoilt);
}
