#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVariantList>

class CDBConnection;
struct sqlite3_stmt;

/// A statement that is used once: prepared, bound, executed, then read row by row.
class CDBStatement
{
public:
    CDBStatement() = default;
    CDBStatement(const QString& sql, CDBConnection* connection);
    ~CDBStatement();
    Q_DISABLE_COPY_MOVE(CDBStatement)

    bool init();
    /// Takes the first step, waiting as long as the database is busy.
    bool execute();
    /// False after the last row and on an error; isDone() tells which.
    bool nextRow();
    bool hasRow() const;
    bool isDone() const;

    /// Columns count from 0, and exist only while there is a current row.
    int numColumns() const { return m_columnCount; }
    QString columnName(int column) const;
    int columnType(int column) const;
    int getInt(int column, bool& ok) const;
    qlonglong getInt64(int column, bool& ok) const;
    double getDouble(int column, bool& ok) const;
    QString getText(int column, bool& ok) const;
    QByteArray getBLOB(int column, bool& ok) const;

    /// Parameters count from 1 and are bound before execute(), which a failed bind makes fail.
    /// Texts and blobs are copied.
    int bindParameterIndex(const QString& name) const;
    bool bindInt(int index, int value);
    bool bindInt64(int index, long long value);
    bool bindDouble(int index, double value);
    bool bindText(int index, const char* text, int bytes);
    bool bindBLOB(int index, const void* data, int bytes);
    /// Binds an integer or a double as a number and anything else as text.
    bool bind(int index, const QVariant& value);

    /// The SQLite result code of the last prepare, bind or step.
    int getStatus() const { return m_status; }
    QString getStatusMsg() const;
    void printStatusMsg(const QString& prefix) const;

private:
    friend class CDBConnection;

    bool isReady() const;
    bool hasColumn(int column) const;
    bool accept(int status);
    const char* errorText() const;

    QByteArray m_sql;
    sqlite3_stmt* mp_stmt = nullptr;
    CDBConnection* mp_connection = nullptr;
    int m_id = 0;
    int m_status = 0;
    int m_columnCount = 0;
};

/// A statement of a connection for the length of a scope, with `values` bound to its parameters.
/// False when the connection is null or was never opened.
class CScopedStatement
{
public:
    CScopedStatement(QSharedPointer<CDBConnection> connection, const QString& sql,
                     const QVariantList& values = {});
    ~CScopedStatement();
    Q_DISABLE_COPY_MOVE(CScopedStatement)

    explicit operator bool() const { return mp_statement != nullptr; }
    CDBStatement* operator->() const { return mp_statement; }
    CDBStatement& operator*() const { return *mp_statement; }

private:
    QSharedPointer<CDBConnection> m_connection;
    CDBStatement* mp_statement = nullptr;
};
