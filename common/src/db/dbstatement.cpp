/*
 * Wraps one prepared SQLite statement, with m_status as the state that decides what may happen
 * next. init() prepares it and leaves SQLITE_OK, binds keep that value, and execute() moves on to
 * SQLITE_ROW or SQLITE_DONE. Binding and executing require SQLITE_OK, so a failed step blocks
 * whatever follows, and a statement can't be executed twice. CScopedStatement obtains the
 * statement from its connection, binds the values and gives it back at the end of the scope.
 */
#include "dbstatement.h"
#include "dbconnection.h"
#include "storeconsole.h"
#include "waits.h"

#include <QRandomGenerator>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>

namespace {

// An exclusive bound: the pauses run from 0 to 249 ms.
constexpr int BusyPauseLimitMs = 250;

/// Repeats `attempt` while another connection holds the database. The pauses are random so that
/// competing writers do not keep meeting.
template <typename Attempt>
int retryWhileBusy(Attempt attempt)
{
    int status = attempt();
    // There is no limit on the number of attempts; any other result, an error included, ends the
    // loop.
    while (status == SQLITE_BUSY || status == SQLITE_LOCKED) {
        waitFor(std::chrono::milliseconds(QRandomGenerator::global()->bounded(BusyPauseLimitMs)));
        status = attempt();
    }
    return status;
}

} // namespace

CDBStatement::CDBStatement(const QString& sql, CDBConnection* connection)
    : m_sql(sql.toUtf8()), mp_connection(connection)
{
}

CDBStatement::~CDBStatement()
{
    // Finalizing a null statement does nothing, so a failed or missing init() needs no special
    // case.
    sqlite3_finalize(mp_stmt);
}

bool CDBStatement::init()
{
    // A second call is refused, since preparing again would overwrite the pointer to the first
    // statement and leak it.
    if (!mp_connection || mp_stmt)
        return false;
    // Preparing reads the schema, so it can find the database busy too.
    return accept(retryWhileBusy([this] {
        // The size includes the zero byte that QByteArray keeps after its data. Only the first SQL
        // statement of the text is prepared, because the pointer to the rest is not asked for.
        return sqlite3_prepare_v2(mp_connection->getDatabaseHandle(), m_sql.constData(), m_sql.size() + 1,
                                  &mp_stmt, nullptr);
    }));
}

bool CDBStatement::execute()
{
    if (isReady()) {
        m_status = retryWhileBusy([this] { return sqlite3_step(mp_stmt); });
        m_columnCount = hasRow() ? sqlite3_data_count(mp_stmt) : 0;
        // SQLITE_DONE at the first step is a success too: an INSERT, or a SELECT that matches
        // nothing.
        if (hasRow() || isDone())
            return true;
    }
    printStoreMessage(QString("Error while executing the statement  %1 :: %2\n")
                          .arg(QString::number(m_status), errorText()));
    return false;
}

bool CDBStatement::nextRow()
{
    // After SQLITE_DONE another step could start the query over, so a finished or failed statement
    // is not stepped again. Unlike execute(), a busy database is reported here as an error without
    // a retry.
    if (!hasRow() && !isReady())
        return false;
    m_status = sqlite3_step(mp_stmt);
    m_columnCount = hasRow() ? sqlite3_data_count(mp_stmt) : 0;
    if (!hasRow() && !isDone())
        printStoreMessage(
            QString("Failed getting the next row %1 :: %2\n").arg(QString::number(m_status), errorText()));
    return hasRow();
}

bool CDBStatement::hasRow() const
{
    return m_status == SQLITE_ROW;
}

bool CDBStatement::isDone() const
{
    return m_status == SQLITE_DONE;
}

bool CDBStatement::isReady() const
{
    // The pointer has to be tested too, because m_status starts at 0, which is SQLITE_OK, before
    // anything is prepared.
    return mp_stmt && m_status == SQLITE_OK;
}

bool CDBStatement::hasColumn(int column) const
{
    // Expects a column of at least 0; just the upper end is checked.
    return hasRow() && column < m_columnCount;
}

bool CDBStatement::accept(int status)
{
    // Keeping a failed bind's code makes isReady() false, so later binds can't cover it with a
    // success and execute() fails.
    m_status = status;
    return status == SQLITE_OK;
}

QString CDBStatement::columnName(int column) const
{
    return QString::fromUtf8(hasColumn(column) ? sqlite3_column_name(mp_stmt, column) : "");
}

int CDBStatement::columnType(int column) const
{
    // 0 is none of SQLite's type codes, so it can't be mistaken for a real column type.
    return hasColumn(column) ? sqlite3_column_type(mp_stmt, column) : 0;
}

int CDBStatement::getInt(int column, bool& ok) const
{
    // `ok` tells that the column exists, not that it holds a value: a NULL gives 0 with `ok` true.
    // The other getters follow the same rule.
    ok = hasColumn(column);
    return ok ? sqlite3_column_int(mp_stmt, column) : 0;
}

qlonglong CDBStatement::getInt64(int column, bool& ok) const
{
    ok = hasColumn(column);
    return ok ? sqlite3_column_int64(mp_stmt, column) : 0;
}

double CDBStatement::getDouble(int column, bool& ok) const
{
    ok = hasColumn(column);
    return ok ? sqlite3_column_double(mp_stmt, column) : 0.0;
}

QString CDBStatement::getText(int column, bool& ok) const
{
    ok = hasColumn(column);
    if (!ok)
        return "";
    // SQLite knows the length only once the value has been converted.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mp_stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(mp_stmt, column));
}

QByteArray CDBStatement::getBLOB(int column, bool& ok) const
{
    ok = hasColumn(column);
    if (!ok)
        return {};
    const auto* data = static_cast<const char*>(sqlite3_column_blob(mp_stmt, column));
    // The bytes are copied, because SQLite's pointer is valid only until the statement is stepped
    // or finalized.
    return {data, sqlite3_column_bytes(mp_stmt, column)};
}

int CDBStatement::bindParameterIndex(const QString& name) const
{
    // The name includes its prefix, as in ":id". An unknown name gives 0, which is no valid index,
    // so binding with it fails.
    return isReady() ? sqlite3_bind_parameter_index(mp_stmt, qUtf8Printable(name)) : 0;
}

bool CDBStatement::bindInt(int index, int value)
{
    return isReady() && accept(sqlite3_bind_int(mp_stmt, index, value));
}

bool CDBStatement::bindInt64(int index, long long value)
{
    return isReady() && accept(sqlite3_bind_int64(mp_stmt, index, value));
}

bool CDBStatement::bindDouble(int index, double value)
{
    return isReady() && accept(sqlite3_bind_double(mp_stmt, index, value));
}

bool CDBStatement::bindText(int index, const char* text, int bytes)
{
    // SQLITE_TRANSIENT makes SQLite take its own copy during the call; bind() relies on this, as
    // its text is a local variable.
    return isReady() && accept(sqlite3_bind_text(mp_stmt, index, text, bytes, SQLITE_TRANSIENT));
}

bool CDBStatement::bindBLOB(int index, const void* data, int bytes)
{
    return isReady() && accept(sqlite3_bind_blob(mp_stmt, index, data, bytes, SQLITE_TRANSIENT));
}

bool CDBStatement::bind(int index, const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return bindInt64(index, value.toLongLong());
    case QMetaType::Double:
        return bindDouble(index, value.toDouble());
    default:
        // An invalid value is bound as an empty text, not as NULL.
        const QByteArray text = value.toString().toUtf8();
        return bindText(index, text.constData(), text.size());
    }
}

const char* CDBStatement::errorText() const
{
    // The message belongs to the connection's most recent call, so it has to be read before
    // anything else runs on that connection.
    return mp_connection ? sqlite3_errmsg(mp_connection->getDatabaseHandle()) : sqlite3_errstr(SQLITE_MISUSE);
}

QString CDBStatement::getStatusMsg() const
{
    return QString::fromUtf8(errorText());
}

void CDBStatement::printStatusMsg(const QString& prefix) const
{
    printStoreMessage(QString("%1 Error %2 :: %3\n").arg(prefix, QString::number(m_status), errorText()));
}

CScopedStatement::CScopedStatement(QSharedPointer<CDBConnection> connection, const QString& sql,
                                   const QVariantList& values)
    : m_connection(std::move(connection)),
      mp_statement(m_connection ? m_connection->createStatement(sql) : nullptr)
{
    // Results of the binds are not checked here, since a failed one shows up in execute(). List
    // positions count from 0 and parameters from 1, hence the shift.
    for (int index = 0; mp_statement && index < values.size(); ++index)
        mp_statement->bind(index + 1, values.at(index));
}

CScopedStatement::~CScopedStatement()
{
    if (mp_statement)
        m_connection->deleteStatement(&mp_statement);
}
