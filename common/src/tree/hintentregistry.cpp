// The class registry, and the check of a record against its registered class.

#include "hintent.h"
#include "storeconsole.h"

#include <QDebug>
#include <QTextCodec>

#include <cstdio>
#include <typeinfo>

namespace {

/// Built on first use, because classes register during static initialisation.
QMap<QString, HSharedPtr>& registeredClasses()
{
    static QMap<QString, HSharedPtr> classes;
    return classes;
}

bool hasMembersOf(const CHIntent& node, const CHIntent& prototype)
{
    const QStringList registered = prototype.getMemberList();
    const QStringList current = node.getMemberList();
    if (registered.isEmpty())
        return current.isEmpty();
    if (registered.size() != current.size()) {
        const QString message = QString("Save failed : Original registered members list:\n %1 \n Current "
                                        "saveing members list: \n %2 \n")
                                    .arg(registered.join('\n'), current.join('\n'));
        printStoreMessage(message);
        return false;
    }
    for (const QString& member : registered) {
        if (!node.hasMember(member)) {
            printStoreMessage(
                QString(
                    "Save failed : %1 registered member %2 type is different from the saving member type\n")
                    .arg(node.getName(), member));
            return false;
        }
    }
    return true;
}

bool entriesComply(const QString& member, const HIntentList& entries)
{
    for (int index = 0; index < entries.size(); ++index) {
        const CHIntent& first = *entries.first();
        const CHIntent& entry = *entries.at(index);
        if (entry.checkActiveRecordCompliant())
            continue;
        if (typeid(entry) != typeid(first)) {
            printStoreMessage(
                QString("Save failed : HIntent array %1 has mismatched objects. Array start with = "
                        "%2 got one %3 at index %4\n")
                    .arg(member, typeid(first).name(), typeid(entry).name(), QString::number(index)));
        }
        return false;
    }
    return true;
}

} // namespace

void CHIntent::registerClass(const QString& name, const HSharedPtr& prototype)
{
    // Before the registry's first use, so that Qt's table of types outlives the prototypes that need it.
    registerMetaTypes();
    if (registeredClasses().isEmpty())
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    if (!isClassRegistered(name))
        registeredClasses().insert(name, prototype);
}

bool CHIntent::isClassRegistered(const QString& name)
{
    return registeredClasses().contains(name);
}

HSharedPtr CHIntent::getRegisteredClass(const QString& name)
{
    return registeredClasses().value(name);
}

QStringList CHIntent::registeredClassNames()
{
    return registeredClasses().keys();
}

CHIntent* CHIntent::factory(const QString& name, bool create)
{
    const HSharedPtr prototype = getRegisteredClass(name);
    if (!prototype)
        return create ? new CHIntent(name) : nullptr;
    CHIntent* node = prototype->instance();
    node->setName(name);
    return node;
}

void CHIntent::dumpRegisteredClasses()
{
    for (const QString& name : registeredClassNames())
        qDebug() << name << "=" << getRegisteredClass(name)->getName();
}

bool CHIntent::checkActiveRecordCompliant() const
{
    const HSharedPtr prototype = getRegisteredClass(m_name);
    if (!prototype) {
        printStoreMessage(QString("Save failed : class %1 is not registered with CHIntent\n").arg(m_name));
        return false;
    }
    // The table bears the prototype's name, so a record of another name has none.
    if (prototype->m_name != m_name) {
        printStoreMessage(
            QString("Save failed : Original class name %1 is different from the registered class "
                    "name %2\n")
                .arg(prototype->m_name, m_name));
        return false;
    }
    if (!hasMembersOf(*this, *prototype))
        return false;
    for (const QString& member : getMemberList()) {
        const HSharedPtr node = child(member);
        if (node ? !node->checkActiveRecordCompliant() : !entriesComply(member, children(member)))
            return false;
    }
    return true;
}
