#pragma once

#include <QMutex>
#include <QString>

#include <map>
#include <memory>

class CDBStatement;
struct sqlite3;

/// One connection to an SQLite file; it owns the statements made on it.
/// Failures are printed on standard output, and nothing throws.
class CDBConnection
{
public:
    explicit CDBConnection(QString fileName = {});
    virtual ~CDBConnection();
    Q_DISABLE_COPY_MOVE(CDBConnection)

    /// Opens or creates the file, for its owner alone. Only the first attempt counts.
    bool initDB();
    /// True once an open was attempted, even a failed one, and until the connection is closed.
    bool isIntialized() const { return m_status != NotOpened; }
    bool isOpen() const;
    /// Deletes the statements and closes the connection.
    bool cleanUpDB();

    sqlite3* getDatabaseHandle() const { return mp_db; }
    /// Does not reopen the connection.
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    QString getFileName() const { return m_fileName; }

    /// Null only when the connection was never opened: faulty SQL shows when it is executed.
    /// CScopedStatement pairs this with deleteStatement().
    CDBStatement* createStatement(const QString& sql);
    /// Deletes a statement of this connection and clears the caller's pointer.
    bool deleteStatement(CDBStatement** statement);
    void cleanUpStatements();

    bool isInTransaction() const;
    /// The number of rows that the last INSERT, UPDATE or DELETE touched.
    int changedRows() const;
    qlonglong lastInsertedId() const;
    void shrinkMemory();

    /// Copies the open database to `path`; an SQLite result code.
    int backupDB(const QString& path);
    static void printSQLliteStatus();
    void printDBStatus() const;

private:
    static constexpr int NotOpened = -1;

    QString m_fileName;
    sqlite3* mp_db = nullptr;
    std::map<int, std::unique_ptr<CDBStatement>> m_statements;
    int m_lastStatementId = 0;
    int m_status = NotOpened;
    QMutex m_mutex;
};
