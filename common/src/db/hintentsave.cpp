// Storing records and writing them back.

#include "dbconnection.h"
#include "dbscheme.h"
#include "hintent.h"

#include <QDateTime>
#include <QSet>

using namespace DBScheme;

namespace {

QString timeStamp()
{
    return QDateTime::currentDateTime().toString("MMM-dd-yyyy hh:mm:ss:zzz ap");
}

} // namespace

int CHIntent::save(int attachableId, const QString& attachableType)
{
    if (isStored())
        return update(true);
    const bool saved = checkActiveRecordCompliant() && transact([&](const DBConnectionPtr& connection) {
                           return save_internal(connection, attachableId, attachableType);
                       });
    return saved ? recordId() : 0;
}

int CHIntent::update(bool)
{
    const bool updated =
        checkActiveRecordCompliant() && isStored()
        && transact([this](const DBConnectionPtr& connection) { return update_internal(connection); });
    return updated ? recordId() : 0;
}

bool CHIntent::saveAll(const HIntentList& records)
{
    CHIntent batch;
    batch.amm("records", records);
    batch.resetActiveRecord();
    return batch.transact([&batch](const DBConnectionPtr& connection) {
        for (const Child& record : batch.heldNodes()) {
            if (!record.node->checkActiveRecordCompliant()
                || !record.node->save_internal(connection, NotStored, {}))
                return false;
        }
        return true;
    });
}

CHIntent::RowImage CHIntent::rowImage() const
{
    RowImage row;
    for (auto member = m_members.cbegin(); member != m_members.cend(); ++member) {
        if (member.key() == RecordMember::Id)
            continue;
        row.columns.append(makeColumnName(member.key()));
        row.values.append(storedForm(*member));
    }
    return row;
}

bool CHIntent::save_internal(const DBConnectionPtr& connection, int attachableId,
                             const QString& attachableType)
{
    const QString now = timeStamp();
    amm(RecordMember::AttachableId, attachableId);
    amm(RecordMember::AttachableType, attachableType);
    amm(RecordMember::CreatedAt, now);
    amm(RecordMember::UpdatedAt, now);

    const RowImage row = rowImage();
    const QString parameters = QString("?,").repeated(row.columns.size()).chopped(1);
    const QString sql =
        QString("INSERT INTO %1 (%2) VALUES(%3);").arg(m_name, row.columns.join(','), parameters);
    return runSql(connection, sql, row.values) && amm(RecordMember::Id, connection->lastInsertedId())
           && storeChildren(connection);
}

bool CHIntent::update_internal(const DBConnectionPtr& connection)
{
    amm(RecordMember::UpdatedAt, timeStamp());

    const RowImage row = rowImage();
    const QString sql =
        QString("UPDATE %1 SET %2=? WHERE %3=?").arg(m_name, row.columns.join("=?,"), IdColumn);
    // No changed row means that the record has been removed since it was loaded.
    if (!runSql(connection, sql, row.values + QVariantList{recordId()}) || connection->changedRows() == 0)
        return false;

    // The links are written anew because their order is the order of the lists.
    const auto formerLinks = readLinks(connection, m_name, recordId());
    return formerLinks && deleteLinks(connection, m_name, recordId()) && storeChildren(connection)
           && deleteDroppedChildren(connection, *formerLinks);
}

bool CHIntent::storeChildren(const DBConnectionPtr& connection)
{
    const QList<Child> nodes = heldNodes();
    return std::all_of(nodes.begin(), nodes.end(),
                       [&](const Child& held) { return addToPolymorphicTable(connection, held); });
}

bool CHIntent::addToPolymorphicTable(const DBConnectionPtr& connection, const Child& held) const
{
    CHIntent& node = *held.node;
    node.amm(RecordMember::AttachableId, recordId());
    node.amm(RecordMember::AttachableType, m_name);
    if (!(node.isStored() ? node.update_internal(connection)
                          : node.save_internal(connection, recordId(), m_name)))
        return false;
    return runSql(connection,
                  "INSERT INTO " + linkTable(m_name)
                      + " (parent_id,child_id,child_type,child_name) VALUES(?,?,?,?);",
                  {recordId(), node.recordId(), node.m_name, held.member});
}

bool CHIntent::deleteDroppedChildren(const DBConnectionPtr& connection, const QList<ChildLink>& formerLinks)
{
    QSet<QPair<QString, int>> kept;
    for (const CHIntent* node : subtree())
        kept.insert({node->m_name, node->recordId()});
    return std::all_of(formerLinks.begin(), formerLinks.end(), [&](const ChildLink& link) {
        return kept.contains({link.className, link.id}) || deleteChild(connection, link.className, link.id);
    });
}
