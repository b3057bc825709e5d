// The check of the task list that the appliance writes.

#include "logger.h"
#include "membernames.h"
#include "membervalues.h"
#include "namespaces.h"
#include "textutil.h"

namespace {

void warnUnreadable(const QString& what)
{
    LOG_WARN(QString("Unable to read %1 from zqvserversettings/tasksettings namespace").arg(what));
}

void logInvalid(const QString& what, const QString& value)
{
    LOG_ERROR(QString("%1 value %2 read from zqvserversettings/tasksettings namespace is invalid")
                  .arg(what, oneLine(value)));
}

HSharedPtr requiredChild(const CHIntent& node, const QString& member)
{
    const HSharedPtr child = node.child(member);
    if (!child)
        warnUnreadable(member);
    return child;
}

bool isValidBaseline(const CHIntent& baseline)
{
    bool found = false;
    const QString type = baseline.gs(Member::Type, found);
    // Only these two types run a program.
    if (!isOneOfIgnoreCase(type, {TaskType::Bios, TaskType::Storage}))
        return found;

    const QString program = baseline.text(Member::ProgramName);
    if (program.isEmpty())
        logInvalid("Error in ProgramName", program);
    const int order = baseline.gi(Member::Order, found);
    if (!found)
        logInvalid("Error in Order", QString::number(order));
    return found && !program.isEmpty();
}

bool hasKnownState(const CHIntent& results)
{
    static const QStringList states{TaskState::Pending, TaskState::Running, TaskState::Failed,
                                    TaskState::Activated, TaskState::Idle};
    bool found = false;
    const QString state = results.gs(Member::TaskState, found);
    if (!found)
        warnUnreadable("TaskSate");
    else if (!states.contains(state))
        logInvalid("TaskSate", state);
    return states.contains(state);
}

bool isValidTask(const CHIntent& task)
{
    const HSharedPtr properties = requiredChild(task, Member::Properties);
    if (!properties)
        return false;
    const HSharedPtr baseline = requiredChild(*properties, Member::BaselineSettings);
    if (!baseline || !isValidBaseline(*baseline))
        return false;
    const HSharedPtr results = requiredChild(*properties, Member::TaskResults);
    return results && hasKnownState(*results);
}

} // namespace

bool CTDTaskSettingsNS::isValid() const
{
    // JSON does not say what an empty array would have held, and its reader makes it a string list.
    if (lcount(Member::TaskSettings) == 0)
        return true;

    bool valid = false;
    const HIntentList tasks = ghl(Member::TaskSettings, valid);
    if (!valid)
        warnUnreadable(Member::TaskSettings);
    for (const HSharedPtr& task : tasks)
        valid &= isValidTask(*task);
    return valid;
}
