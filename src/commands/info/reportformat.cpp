/*
 * Builds the text pieces of the status output: padded label lines, ruled headings, the error for
 * an unreadable source and the combined task states. Nothing here keeps state, so calls may come
 * in any order. labelledLine makes the text that printLabelledLine sends to the console, which
 * keeps printed and otherwise used lines alike.
 */
#include "reportformat.h"

#include "global.h"
#include "membernames.h"
#include "membervalues.h"
#include "textutil.h"

namespace {

constexpr int FieldWidth = 40;

QString betweenRules(const QString& title)
{
    // The rule is as long as the title: "[ INVENTORY REPORT ]" gets 20 hyphens above and below.
    return QString("\n%1\n%2\n%1\n").arg(QString(title.size(), '-'), title);
}

QString stateOfTask(const HIntentList& tasks, const QString& type)
{
    // Overwritten by each match, so a later task with an empty state also wins and ends as "N/A".
    // Tasks lacking settings or results are skipped.
    QString state;
    for (const HSharedPtr& task : tasks) {
        const HSharedPtr settings = task->getTreePathHIntent({Member::Properties, Member::BaselineSettings});
        const HSharedPtr results = task->getTreePathHIntent({Member::Properties, Member::TaskResults});
        if (settings && results && equalsIgnoreCase(settings->text(Member::Type), type))
            state = results->text(Member::TaskState);
    }
    return state.isEmpty() ? "N/A" : state;
}

} // namespace

namespace ReportFormat {

QString labelledLine(const QString& label, const QString& value)
{
    // A line break in a value from Wexo would start a line that a script takes for a status line.
    const QString oneLineValue = printableText(value, LineBreaks::Replace);
    // "Mode of Operation" has 17 characters and so gets 23 dots.
    return QString("%1: %2").arg(label.leftJustified(FieldWidth, '.'),
                                 oneLineValue.leftJustified(FieldWidth, ' '));
}

void printLabelledLine(const QString& label, const QString& value)
{
    CGlobal::printOnConsole(labelledLine(label, value), /*newline=*/true);
}

QString yesOrNo(bool value)
{
    return value ? "Yes" : "No";
}

QString inventoryHeading()
{
    return betweenRules("[ INVENTORY REPORT ]");
}

QString stagingInventoryHeading()
{
    return betweenRules("[ INVENTORY REPORT ] <The report is based on the staging results alone>");
}

QString componentHeading(int number)
{
    return QString("\nComponent %1)\n").arg(number);
}

QString incompleteReport(const QString& source, bool isCauseTold)
{
    const QString incomplete =
        QString("The report is incomplete: %1 could not be read from Wexo.").arg(source);
    return isCauseTold ? incomplete : incomplete + " Check the Wexo credentials and the Qarn log.";
}

QString taskStatus(const HIntentList& configurationTasks, const QString& deployState)
{
    // With no matching tasks this reads "Bios:N/A; LocalStorage:N/A; Deploy:" and the state passed
    // in.
    return QString("Bios:%1; LocalStorage:%2; Deploy:%3")
        .arg(stateOfTask(configurationTasks, TaskType::Bios),
             stateOfTask(configurationTasks, TaskType::Storage), deployState);
}

} // namespace ReportFormat
