// Members that hold a list or a child node.

#include "hintent.h"
#include "memberkind.h"

namespace {

template <typename T>
T valueOf(const QVariant* member, bool& ok)
{
    ok = holds<T>(member);
    return ok ? member->value<T>() : T();
}

template <typename List, typename Item>
Item itemAt(const QVariant* member, long long index, bool& ok, const Item& missing)
{
    const auto list = valueOf<List>(member, ok);
    ok = index >= 0 && index < list.size();
    return ok ? list.at(static_cast<int>(index)) : missing;
}

/// The member's list itself, to be changed in place; null when the member holds something else.
template <typename List>
List* listIn(QVariant* member)
{
    return holds<List>(member) ? static_cast<List*>(member->data()) : nullptr;
}

template <typename List, typename Item>
bool appendTo(QVariant* member, const Item& item)
{
    auto* list = listIn<List>(member);
    if (list)
        list->append(item);
    return list != nullptr;
}

template <typename List>
bool removeFrom(QVariant* member, long long index)
{
    auto* list = listIn<List>(member);
    if (!list || index < 0 || index >= list->size())
        return false;
    list->removeAt(static_cast<int>(index));
    return true;
}

template <typename List>
bool wrapIn(QVariant* member)
{
    using Item = typename List::value_type;
    if (!holds<Item>(member))
        return false;
    *member = QVariant::fromValue(List{member->value<Item>()});
    return true;
}

} // namespace

QStringList CHIntent::getStringListMember(const QString& name, bool& ok) const
{
    return valueOf<QStringList>(pr_findMember(name), ok);
}

QList<qlonglong> CHIntent::getIntListMember(const QString& name, bool& ok) const
{
    return valueOf<QList<qlonglong>>(pr_findMember(name), ok);
}

QList<double> CHIntent::getDoubleListMember(const QString& name, bool& ok) const
{
    return valueOf<QList<double>>(pr_findMember(name), ok);
}

QList<bool> CHIntent::getBoolListMember(const QString& name, bool& ok) const
{
    return valueOf<QList<bool>>(pr_findMember(name), ok);
}

HSharedPtr CHIntent::getHIntentMember(const QString& name, bool& ok) const
{
    return valueOf<HSharedPtr>(pr_findMember(name), ok);
}

HIntentList CHIntent::getHIntentListMember(const QString& name, bool& ok) const
{
    return valueOf<HIntentList>(pr_findMember(name), ok);
}

QStringList CHIntent::texts(const QString& name) const
{
    bool ok = false;
    return getStringListMember(name, ok);
}

HSharedPtr CHIntent::child(const QString& name) const
{
    bool ok = false;
    return getHIntentMember(name, ok);
}

HIntentList CHIntent::children(const QString& name) const
{
    bool ok = false;
    return getHIntentListMember(name, ok);
}

HSharedPtr CHIntent::getTreePathHIntent(const QStringList& path) const
{
    HSharedPtr node;
    for (const QString& step : path) {
        node = node ? node->child(step) : child(step);
        if (!node)
            break;
    }
    return node;
}

QString CHIntent::gslAt(const QString& name, long long index, bool& ok) const
{
    return itemAt<QStringList>(pr_findMember(name), index, ok, QString(""));
}

qlonglong CHIntent::gilAt(const QString& name, long long index, bool& ok) const
{
    return itemAt<QList<qlonglong>, qlonglong>(pr_findMember(name), index, ok, MissingListInteger);
}

double CHIntent::gdlAt(const QString& name, long long index, bool& ok) const
{
    return itemAt<QList<double>>(pr_findMember(name), index, ok, MissingDouble);
}

bool CHIntent::gblAt(const QString& name, long long index, bool& ok) const
{
    return itemAt<QList<bool>>(pr_findMember(name), index, ok, false);
}

HSharedPtr CHIntent::ghlAt(const QString& name, long long index, bool& ok) const
{
    return itemAt<HIntentList>(pr_findMember(name), index, ok, HSharedPtr());
}

long long CHIntent::lcount(const QString& name) const
{
    const QVariant* member = pr_findMember(name);
    return member && kindOf(*member).isList() ? member->value<QSequentialIterable>().size() : -1;
}

bool CHIntent::addModifyMember(const QString& name, const QStringList& values)
{
    return store(name, values);
}

bool CHIntent::addModifyMember(const QString& name, const QList<qlonglong>& values)
{
    return store(name, QVariant::fromValue(values));
}

bool CHIntent::addModifyMember(const QString& name, const QList<double>& values)
{
    return store(name, QVariant::fromValue(values));
}

bool CHIntent::addModifyMember(const QString& name, const QList<bool>& values)
{
    return store(name, QVariant::fromValue(values));
}

HSharedPtr CHIntent::cloneAsChild(const CHIntent& node, bool addDefaults)
{
    HSharedPtr copy(node.clone());
    copy->setParent(this);
    if (addDefaults && copy->m_activeRecord)
        copy->addDefaultMembers();
    return copy;
}

bool CHIntent::addModifyMember(const QString& name, const CHIntent* node, bool addDefaults)
{
    return node && store(name, QVariant::fromValue(cloneAsChild(*node, addDefaults)));
}

bool CHIntent::addModifyMember(const QString& name, const HSharedPtr& node, bool addDefaults)
{
    return addModifyMember(name, node.data(), addDefaults);
}

bool CHIntent::addModifyMember(const QString& name, const HIntentList& nodes, bool addDefaults)
{
    HIntentList copies;
    for (const HSharedPtr& node : nodes) {
        if (node)
            copies.append(cloneAsChild(*node, addDefaults));
    }
    return store(name, QVariant::fromValue(copies));
}

bool CHIntent::append(const QString& name, const QString& value)
{
    return appendTo<QStringList>(pr_findMember(name), value);
}

bool CHIntent::append(const QString& name, const char* value)
{
    return append(name, QString::fromUtf8(value));
}

bool CHIntent::append(const QString& name, long long value)
{
    return appendTo<QList<qlonglong>>(pr_findMember(name), value);
}

bool CHIntent::append(const QString& name, double value)
{
    return appendTo<QList<double>>(pr_findMember(name), value);
}

bool CHIntent::append(const QString& name, bool value)
{
    return appendTo<QList<bool>>(pr_findMember(name), value);
}

bool CHIntent::append(const QString& name, const CHIntent* node, bool addDefaults)
{
    if (!node)
        return false;
    const HSharedPtr copy = cloneAsChild(*node, addDefaults);
    return appendTo<HIntentList>(pr_findMember(name), copy);
}

bool CHIntent::append(const QString& name, const HSharedPtr& node, bool addDefaults)
{
    return append(name, node.data(), addDefaults);
}

bool CHIntent::lremove(const QString& name, long long index)
{
    QVariant* member = pr_findMember(name);
    return removeFrom<QStringList>(member, index) || removeFrom<QList<qlonglong>>(member, index)
           || removeFrom<QList<double>>(member, index) || removeFrom<QList<bool>>(member, index)
           || removeFrom<HIntentList>(member, index);
}

bool CHIntent::changeBasicToList(const QString& name)
{
    if (const HSharedPtr node = child(name)) {
        removeMember(name);
        return addModifyMember(name, HIntentList{node});
    }
    QVariant* member = pr_findMember(name);
    return wrapIn<QStringList>(member) || wrapIn<QList<qlonglong>>(member) || wrapIn<QList<double>>(member)
           || wrapIn<QList<bool>>(member);
}
