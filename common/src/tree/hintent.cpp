// The node itself: copying, the member table and the bookkeeping of active records.

#include "hintent.h"
#include "memberkind.h"

#include <utility>

const bool CHIntent::m_metaTypesRegistered = (registerMetaTypes(), true);

void CHIntent::registerMetaTypes()
{
    m_hsharedptr_id = qRegisterMetaType<HSharedPtr>("HSharedPtr");
    m_hintentlist_id = qRegisterMetaType<HIntentList>("HIntentList");
    m_intlist_id = qRegisterMetaType<QList<qlonglong>>("IntList");
    m_doublelist_id = qRegisterMetaType<QList<double>>("DoubleList");
    m_boollist_id = qRegisterMetaType<QList<bool>>("BoolList");
}

CHIntent::CHIntent() : CHIntent("CHIntent") {}

CHIntent::CHIntent(QString name) : m_name(std::move(name)) {}

CHIntent::CHIntent(const CHIntent& source)
{
    copyHIntent(source);
}

CHIntent& CHIntent::operator=(const CHIntent& source)
{
    if (this != &source)
        copyHIntent(source);
    return *this;
}

CHIntent::~CHIntent() = default;

CHIntent* CHIntent::clone() const
{
    return new CHIntent(*this);
}

CHIntent* CHIntent::instance() const
{
    return new CHIntent;
}

void CHIntent::copyHIntent(const CHIntent& source)
{
    // The source may be a node of this very tree, so the old members live until the copy is made.
    const auto previous = std::exchange(m_members, {});

    mp_parent = source.mp_parent;
    m_name = source.m_name;
    m_activeRecord = source.m_activeRecord;
    m_primaryKeys = source.m_primaryKeys;
    for (auto member = source.m_members.cbegin(); member != source.m_members.cend(); ++member) {
        if (holds<HSharedPtr>(&*member))
            addModifyMember(member.key(), member->value<HSharedPtr>());
        else if (holds<HIntentList>(&*member))
            addModifyMember(member.key(), member->value<HIntentList>());
        else
            m_members.insert(member.key(), *member);
    }
}

const QVariant* CHIntent::pr_findMember(const QString& name) const
{
    const auto member = m_members.constFind(name);
    return member == m_members.cend() ? nullptr : &*member;
}

QVariant* CHIntent::pr_findMember(const QString& name)
{
    const auto member = m_members.find(name);
    return member == m_members.end() ? nullptr : &*member;
}

bool CHIntent::hasMember(const QString& name) const
{
    return m_members.contains(name);
}

int CHIntent::type(const QString& name) const
{
    return m_members.value(name).userType();
}

bool CHIntent::removeMember(const QString& name)
{
    return m_members.remove(name) > 0;
}

QStringList CHIntent::getMemberList() const
{
    return m_members.keys();
}

void CHIntent::clearHIntent()
{
    m_members.clear();
    m_name.clear();
    mp_parent = nullptr;
}

QList<CHIntent::Child> CHIntent::heldNodes() const
{
    QList<Child> nodes;
    for (auto member = m_members.cbegin(); member != m_members.cend(); ++member) {
        if (!kindOf(*member).holdsNodes())
            continue;
        for (const QVariant& item : itemsOf(*member))
            nodes.append({member.key(), item.value<HSharedPtr>()});
    }
    return nodes;
}

QList<CHIntent*> CHIntent::subtree()
{
    QList<CHIntent*> nodes{this};
    for (const Child& held : heldNodes())
        nodes += held.node->subtree();
    return nodes;
}

const QStringList& CHIntent::defaultMemberNames()
{
    using namespace RecordMember;
    static const QStringList names{Id, AttachableId, AttachableType, CreatedAt, UpdatedAt};
    return names;
}

bool CHIntent::isDefaultMember(const QString& name) const
{
    // In any other node such a name is ordinary data.
    return m_activeRecord && defaultMemberNames().contains(name);
}

void CHIntent::addDefaultMembers()
{
    amm(RecordMember::Id, NotStored);
    amm(RecordMember::AttachableId, NotStored);
    amm(RecordMember::AttachableType, "");
    amm(RecordMember::CreatedAt, "");
    amm(RecordMember::UpdatedAt, "");
}

void CHIntent::removeDefaultMembers()
{
    for (const QString& name : defaultMemberNames())
        removeMember(name);
}

void CHIntent::enableActiveRecord()
{
    addDefaultMembers();
    m_activeRecord = true;
}

void CHIntent::resetActiveRecord()
{
    for (CHIntent* node : subtree()) {
        if (node->m_activeRecord)
            node->addDefaultMembers();
    }
}

bool CHIntent::addPrimaryKey(const QString& name)
{
    const QVariant* value = pr_findMember(name);
    if (!value || !kindOf(*value).isScalar() || m_primaryKeys.contains(name))
        return false;
    m_primaryKeys.append(name);
    return true;
}
