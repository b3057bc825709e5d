// Creating the tables of the record classes, and bringing older tables up to date.

#include "dbconnectionpool.h"
#include "dbscheme.h"
#include "hintent.h"
#include "memberkind.h"
#include "storeconsole.h"

#include <cstdio>

using namespace DBScheme;

namespace {

constexpr const char* LinkTableStatements[] = {
    "CREATE TABLE IF NOT EXISTS %1_polymorphic ( h_id INTEGER PRIMARY KEY AUTOINCREMENT,parent_id INTEGER "
    "NOT NULL,child_id INTEGER NOT NULL,child_type TEXT NOT NULL,child_name TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS %1_index_ONE ON %1_polymorphic ( parent_id ,child_name)",
    "CREATE INDEX IF NOT EXISTS %1_index_TWO ON %1_polymorphic ( parent_id )",
    "CREATE INDEX IF NOT EXISTS %1_index_THREE ON %1_polymorphic ( parent_id ,child_id,child_type)",
};

QString columnDefinition(const CHIntent& node, const QString& member)
{
    return node.makeColumnName(member) + ' ' + node.makeColumnType(member);
}

QStringList columnNames(const CHIntent& node, const QStringList& members)
{
    QStringList columns;
    for (const QString& member : members) {
        if (node.hasMember(member))
            columns.append(node.makeColumnName(member));
    }
    return columns;
}

QStringList creatingStatements(const CHIntent& node)
{
    QStringList columns;
    for (const QString& member : node.getMemberList())
        columns.append(columnDefinition(node, member));

    const QString table = node.getName();
    QStringList statements{QString("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, columns.join(','))};
    if (const QStringList keys = columnNames(node, node.getPrimaryKey()); !keys.isEmpty())
        statements.append(QString("CREATE UNIQUE INDEX %1_index ON %1 (%2)").arg(table, keys.join(',')));
    for (const char* statement : LinkTableStatements)
        statements.append(QString(statement).arg(table));
    return statements;
}

/// What a table with these columns needs in order to hold `node`. No column is dropped or retyped.
QStringList extendingStatements(const CHIntent& node, const QList<Row>& tableInfo)
{
    const QString table = node.getName();
    QStringList newMembers = node.getMemberList();
    QStringList newKeys = node.getPrimaryKey();
    QStringList keyColumns;
    for (const Row& column : tableInfo) {
        const QString name = column["name"].toString();
        const QString member = name.section(NameSeparator, 0, -2);
        const QString word = name.section(NameSeparator, -1);
        if (newMembers.removeOne(member) && CHIntent::stringToType(word) != node.type(member)) {
            printStoreMessage(QString("Error %1 data mismatch for variable %2 got %3 type from table\n")
                                  .arg(table, member, word));
        }
        if (column["notnull"].toBool()) {
            newKeys.removeOne(member);
            keyColumns.append(name);
        }
    }

    QStringList statements;
    for (const QString& member : newMembers)
        statements.append(
            QString("ALTER TABLE %1 ADD COLUMN %2 DEFAULT 0").arg(table, columnDefinition(node, member)));
    if (!newKeys.isEmpty()) {
        const QString keys = (columnNames(node, newKeys) + keyColumns).join(',');
        statements.append(QString("DROP INDEX IF EXISTS %1_index").arg(table));
        statements.append(QString("CREATE UNIQUE INDEX IF NOT EXISTS %1_index ON %1 (%2)").arg(table, keys));
    }
    return statements;
}

} // namespace

QString CHIntent::makeColumnName(const QString& member, const QVariant* value) const
{
    const KindInfo* info = findKindOfType(value ? value->userType() : type(member));
    return info ? member + NameSeparator + info->columnWord : QString();
}

QString CHIntent::makeColumnType(const QString& member, const QVariant* value) const
{
    const KindInfo* info = findKindOfType(value ? value->userType() : type(member));
    if (!info)
        return {};
    QString columnType = info->columnType;
    if (member == RecordMember::Id && info->kind == MemberKind::Integer)
        columnType += " PRIMARY KEY AUTOINCREMENT";
    return m_primaryKeys.contains(member) ? columnType + " NOT NULL" : columnType;
}

int CHIntent::stringToType(const QString& word)
{
    const QString wanted = word.trimmed().toUpper();
    const KindInfo* info = findKind([&](const KindInfo& kind) { return wanted == kind.columnWord; });
    return info ? info->typeId : QMetaType::UnknownType;
}

void CHIntent::initializeDataBase()
{
    for (const QString& name : registeredClassNames()) {
        const HSharedPtr prototype = getRegisteredClass(name);
        if (prototype->m_activeRecord && !prototype->createTable())
            printStoreMessage(QString("Error creating table for class %1\n").arg(prototype->m_name));
    }
}

bool CHIntent::createTable()
{
    return transact([this](const DBConnectionPtr& connection) {
        const TableState state = migrationCheck(connection);
        return state == TableState::Missing ? runAll(connection, creatingStatements(*this))
                                            : state == TableState::UpToDate;
    });
}

CHIntent::TableState CHIntent::migrationCheck(const DBConnectionPtr& connection) const
{
    const auto tableInfo = selectRows(connection, m_name, QString("pragma table_info( %1 )").arg(m_name));
    if (!tableInfo || tableInfo->isEmpty())
        return TableState::Missing;
    return runAll(connection, extendingStatements(*this, *tableInfo)) ? TableState::UpToDate
                                                                      : TableState::Failed;
}

bool CHIntent::runAll(const DBConnectionPtr& connection, const QStringList& statements) const
{
    return std::all_of(statements.begin(), statements.end(),
                       [&](const QString& sql) { return runSql(connection, sql); });
}

bool CHIntent::dropTables(const QStringList& tables)
{
    bool allDropped = true;
    for (const QString& table : tables) {
        if (!selectRows(CPooledConnection().get(), table, "DROP TABLE " + quotedTable(table)))
            allDropped = false;
    }
    return allDropped;
}

QStringList CHIntent::getTableList()
{
    const auto rows = selectRows(CPooledConnection().get(), "sqlite_master",
                                 "SELECT name FROM sqlite_master WHERE type = 'table'");
    QStringList tables;
    for (const Row& row : rows.value_or(QList<Row>()))
        tables.append(row["name"].toString());
    return tables;
}

int CHIntent::recordCount(const QString& className)
{
    if (!isClassRegistered(className))
        return -1;
    const auto rows =
        selectRows(CPooledConnection().get(), "", "SELECT Count(*) AS count FROM " + quotedTable(className));
    return rows ? rows->value(0)["count"].toInt() : -1;
}
