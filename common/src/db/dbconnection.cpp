#include "dbconnection.h"
#include "dbstatement.h"
#include "storeconsole.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>

namespace {

void printNotInitialized()
{
    std::printf("ERROR :: Database not yet initialized");
}

void printError(int status, sqlite3* handle)
{
    printStoreMessage(QString("ERROR %1 :: %2\n").arg(QString::number(status), sqlite3_errmsg(handle)));
}

/// The labels stand in the order of SQLite's status operations.
template <typename ReadStatus>
void printFigures(std::initializer_list<const char*> labels, ReadStatus readStatus)
{
    int operation = 0;
    for (const char* label : labels) {
        int current = 0;
        int highwater = 0;
        readStatus(operation++, &current, &highwater);
        std::printf("%s :: pCurrent=%d , Max reached = %d\n", label, current, highwater);
    }
}

} // namespace

CDBConnection::CDBConnection(QString fileName) : m_fileName(std::move(fileName)) {}

CDBConnection::~CDBConnection()
{
    shrinkMemory();
    cleanUpDB();
}

bool CDBConnection::initDB()
{
    if (m_fileName.isEmpty() || isIntialized())
        return false;

    const QByteArray path = m_fileName.toUtf8();
    m_status = sqlite3_open_v2(
        path.constData(), &mp_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (m_status != SQLITE_OK) {
        printError(m_status, mp_db);
        return false;
    }
    if (const int result = chmod(path.constData(), S_IRUSR | S_IWUSR); result != 0)
        std::printf("Failed to change permissions on zqvbrelo.pdb to read-only. error: %d", result);
    return true;
}

bool CDBConnection::isOpen() const
{
    return m_status == SQLITE_OK;
}

bool CDBConnection::cleanUpDB()
{
    if (!isIntialized())
        return true;

    cleanUpStatements();
    const int status = sqlite3_close(mp_db);
    if (status == SQLITE_OK) {
        mp_db = nullptr;
        m_status = NotOpened;
        return true;
    }
    if (status == SQLITE_BUSY)
        printStoreMessage(
            QString("Warning :: Sqlite database at %1 is busy. Please try again.\n").arg(m_fileName));
    else
        printError(status, mp_db);
    return false;
}

CDBStatement* CDBConnection::createStatement(const QString& sql)
{
    if (!isIntialized()) {
        printNotInitialized();
        return nullptr;
    }
    const QMutexLocker lock(&m_mutex);
    auto& statement = m_statements[++m_lastStatementId];
    statement = std::make_unique<CDBStatement>(sql, this);
    statement->m_id = m_lastStatementId;
    statement->init();
    return statement.get();
}

bool CDBConnection::deleteStatement(CDBStatement** statement)
{
    const QMutexLocker lock(&m_mutex);
    if (!statement || !*statement || !isIntialized()) {
        printNotInitialized();
        return false;
    }
    // Ids are counted per connection, so the id alone could name somebody else's statement.
    if ((*statement)->mp_connection != this || m_statements.erase(int{(*statement)->m_id}) == 0)
        return false;
    *statement = nullptr;
    return true;
}

void CDBConnection::cleanUpStatements()
{
    m_statements.clear();
}

bool CDBConnection::isInTransaction() const
{
    return isOpen() && sqlite3_get_autocommit(mp_db) == 0;
}

int CDBConnection::changedRows() const
{
    return isOpen() ? sqlite3_changes(mp_db) : 0;
}

qlonglong CDBConnection::lastInsertedId() const
{
    return isOpen() ? sqlite3_last_insert_rowid(mp_db) : 0;
}

void CDBConnection::shrinkMemory()
{
    CDBStatement* statement = createStatement("PRAGMA shrink_memory");
    if (!statement)
        return;
    if (!statement->execute())
        std::printf("Warning :: Failed to shrink memory");
    deleteStatement(&statement);
}

int CDBConnection::backupDB(const QString& path)
{
    constexpr int AllPages = -1;
    if (path.isEmpty() || !isOpen())
        return SQLITE_ERROR;

    sqlite3* destination = nullptr;
    int status = sqlite3_open(qUtf8Printable(path), &destination);
    if (status == SQLITE_OK) {
        if (sqlite3_backup* backup = sqlite3_backup_init(destination, "main", mp_db, "main")) {
            sqlite3_backup_step(backup, AllPages);
            sqlite3_backup_finish(backup);
        }
        status = sqlite3_errcode(destination);
    }
    sqlite3_close(destination);
    return status;
}

void CDBConnection::printSQLliteStatus()
{
    std::printf("SQLlite usage statistics\n");
    std::printf("---------------------------\n");
    printFigures({"Memory used", "Pagecache used", "Pagecache overflow", "Scratch used", "Scratch overflow",
                  "Malloc size", "Parser stack", "Pagecache size", "Scratch size", "Malloc count"},
                 [](int operation, int* current, int* highwater) {
                     sqlite3_status(operation, current, highwater, 0);
                 });
}

void CDBConnection::printDBStatus() const
{
    if (!isOpen()) {
        std::printf("Database not yet initialized");
        return;
    }
    printStoreMessage(QString("Database usage statistics for file %1\n").arg(m_fileName));
    std::printf("-----------------------------------------\n");
    printFigures({"Lookaside used", "Cache used", "Schema overflow", "Statements used", "Lookaside hit",
                  "Lookaside miss size", "Lookaside miss full", "Cache hit", "Cache miss", "Cache write"},
                 [this](int operation, int* current, int* highwater) {
                     sqlite3_db_status(mp_db, operation, current, highwater, 0);
                 });
}
