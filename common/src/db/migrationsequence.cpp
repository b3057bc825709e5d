#include "migrationsequence.h"
#include "constants.h"
#include "databasesetup.h"
#include "dbconnectionpool.h"
#include "global.h"
#include "hintent.h"
#include "logger.h"
#include "retcode.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QVersionNumber>

namespace {

/// Empty when no older version has left a database.
QString newestOlderDatabase()
{
    const QRegularExpression versionFolder(QRegularExpression::anchoredPattern(R"(\d+_\d+_\d+_\d+)"));
    const auto current = QVersionNumber::fromString(QarnVersion::Number);

    QMap<QVersionNumber, QString> databases;
    for (const QString& folder : CGlobal::g_engineTmpDir.entryList(QDir::Dirs)) {
        const auto version = QVersionNumber::fromString(QString(folder).replace('_', '.'));
        if (versionFolder.match(folder).hasMatch() && version < current
            && QFileInfo(databasePath(folder)).isFile())
            databases.insert(version, databasePath(folder));
    }
    return databases.isEmpty() ? QString() : databases.last();
}

bool switchPoolTo(const QString& database)
{
    CDBConnectionPool& pool = CDBConnectionPool::getInstance();
    pool.reset();
    pool.setFileName(database);
    return pool.isInitialized();
}

/// The record classes of which the current database holds nothing yet.
std::optional<QStringList> classesToCopy()
{
    QStringList classes;
    for (const QString& name : CHIntent::registeredClassNames()) {
        if (!CHIntent::getRegisteredClass(name)->isActiveRecord())
            continue;
        const int count = CHIntent::recordCount(name);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            classes.append(name);
    }
    return classes;
}

/// The top-level records of these classes in another database; each brings its children along.
std::optional<HIntentList> readRecords(const QString& database, const QStringList& classes)
{
    constexpr int NoLimit = -1;
    const auto switchBack =
        qScopeGuard([current = CDBConnectionPool::getInstance().getFileName()] { switchPoolTo(current); });
    if (!switchPoolTo(database))
        return std::nullopt;

    const QStringList tables = CHIntent::getTableList();
    HIntentList records;
    for (const QString& name : classes) {
        if (!tables.contains(name))
            continue;
        bool ok = false;
        records += CHIntent::find(name, ok, RecordMember::AttachableType, "", 0, NoLimit, RecordMember::Id,
                                  /*ascending=*/true);
        if (!ok)
            return std::nullopt;
    }
    return records;
}

} // namespace

int CMigrationSequence::migrateDB()
{
    if (CGlobal::setDatabase() != RetCode::Ok)
        return RetCode::Failed;
    const auto classes = classesToCopy();
    if (!classes)
        return RetCode::Failed;

    const QString older = newestOlderDatabase();
    if (older.isEmpty() || classes->isEmpty()) {
        LOG_INFO("There are no records to migrate");
        return RetCode::Ok;
    }
    const auto records = readRecords(older, *classes);
    if (!records || !CHIntent::saveAll(*records)) {
        LOG_ERROR(QString("Unable to copy the records of %1").arg(older));
        return RetCode::Failed;
    }
    LOG_INFO(QString("Migrated %1 record(s) from %2").arg(QString::number(records->size()), older));
    return RetCode::Ok;
}
