#pragma once

#include "dbconnection.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

/// The idle connections of the process, all on one database file.
class CDBConnectionPool
{
public:
    CDBConnectionPool() = default;
    virtual ~CDBConnectionPool() = default;

    static CDBConnectionPool& getInstance();

    /// Names the file of new connections and runs init(). Idle connections stay on their file, so
    /// call reset() first to change over to another database.
    void setFileName(const QString& path);
    QString getFileName() const { return m_fileName; }
    /// Leaves the file in rollback-journal mode.
    bool init();
    bool isInitialized() const { return m_initialized; }
    /// Forgets the file and closes the idle connections.
    void reset();

    /// A connection for the caller alone. Never null: when the file cannot be opened, the
    /// connection's statements fail.
    QSharedPointer<CDBConnection> popDBConnection();
    /// Takes a connection back and deletes its statements; a discarded one is not used again.
    void pushDBConnection(const QSharedPointer<CDBConnection>& connection, bool discard);

private:
    QList<QSharedPointer<CDBConnection>> m_idleConnections;
    QString m_fileName;
    bool m_initialized = false;
    QMutex m_mutex;
};

/// A connection borrowed from the process's pool for the length of a scope.
class CPooledConnection
{
public:
    CPooledConnection();
    ~CPooledConnection();
    Q_DISABLE_COPY_MOVE(CPooledConnection)

    const QSharedPointer<CDBConnection>& get() const { return m_connection; }

private:
    QSharedPointer<CDBConnection> m_connection;
};
