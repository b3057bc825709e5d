#include "vostrelstatuscommandexecutor.h"

#include "global.h"
#include "queueprogress.h"
#include "report.h"
#include "reportformat.h"
#include "textutil.h"
#include "wexoqueuedupdateexecutor.h"
#include "wexoupdatetask.h"

using ReportFormat::printLabelledLine;

namespace {

bool isUpdate(const CHIntent& item)
{
    return CWEXOQueuedUpdateExecutor::getCommandEnumFromString(item.text(QueueMember::Command))
           == CWEXOQueuedUpdateExecutor::command::ApplyUpdate;
}

QString loggedFileName(const CHIntent& entry)
{
    const QString fileName = entry.text(QueueMember::Filename);
    LOG_INFO(QString("Component name is %1").arg(oneLine(fileName)));
    return fileName;
}

QString lowerCaseYesOrNo(bool value)
{
    return ReportFormat::yesOrNo(value).toLower();
}

} // namespace

CVostrelStatusCommandExecutor::CVostrelStatusCommandExecutor(bool isAutoMode, bool isSilent,
                                                             CNAXOInterface& naxoInterface, bool zenthraMode,
                                                             bool /*serverSettings*/,
                                                             CNAXOAdapter& naxoAdapter)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      naxoAdapter(naxoAdapter),
      zenthraMode(zenthraMode)
{
}

int CVostrelStatusCommandExecutor::execute()
{
    CZQVToolsReport(naxoInterface, naxoAdapter, {}, /*toFile=*/false).printResults(zenthraMode);
    getExpandedUpdateTask();
    getExpandedComponentInfo();
    printResultOnConsole();
    if (unreadableCollections.isEmpty())
        return RetCode::Ok;
    printError(ReportFormat::incompleteReport(unreadableCollections.join(" and "),
                                              naxoAdapter.hasToldCauseBesidesCredentials()));
    return RetCode::Failed;
}

HIntentList CVostrelStatusCommandExecutor::readCollection(const QString& uri, const QString& title)
{
    HSharedPtr collection;
    if (naxoAdapter.executeRawGetCommand(uri, collection) != RetCode::Ok)
        unreadableCollections << "the " + title;
    const int count = collection ? collection->integer(Member::MembersCount) : 0;
    if (count < 1)
        return {};
    LOG_INFO(QString("Number of entries in the %1 is %2").arg(title).arg(count));
    return collection->children(MEMBERS_TAG);
}

void CVostrelStatusCommandExecutor::getExpandedUpdateTask()
{
    LOG_INFO("In CVostrelStatusCommandExecutor::getExpandedUpdateTask()");
    queueItems = readCollection(EXPANDED_WEXO_TASK_QUEUE_QUERY, "task queue");
    for (const HSharedPtr& item : queueItems) {
        if (!isUpdate(*item))
            continue;
        const QStringList agents = CWEXOUpdateTask::textsOf(item, QueueMember::UpdatableBy);
        qarnUpdatableCount += agents.contains(UpdateAgent::Host);
        uefiUpdatableCount += agents.contains(UpdateAgent::Uefi);
        wexoUpdatableCount += agents.contains(UpdateAgent::Processor);

        const QString fileName = loggedFileName(*item);
        fileNames << fileName;
        components[fileName] = {item->text(QueueMember::Name), item->text(QueueMember::State),
                                agents.join(',')};
    }
}

void CVostrelStatusCommandExecutor::getExpandedComponentInfo()
{
    LOG_INFO("In CVostrelStatusCommandExecutor::getExpandedComponentInfo()");
    QStringList notInRepository = components.keys();
    for (const HSharedPtr& entry :
         readCollection(EXPANDED_WEXO_COMPONENT_QUEUE_QUERY, "component repository")) {
        const auto component = components.find(loggedFileName(*entry));
        if (component == components.end())
            continue;
        notInRepository.removeOne(component.key());

        const bool needsReboot = CWEXOUpdateTask::geteActivateFromString(entry->text(QueueMember::Activates))
                                 != eActivates::Immediately;
        component->version = entry->text(QueueMember::Version);
        component->criticality = entry->text(QueueMember::Criticality);
        component->rebootRequired = lowerCaseYesOrNo(needsReboot);
        isRebootNeeded |= needsReboot;
    }
    for (const QString& fileName : notInRepository) {
        LOG_ERROR("The component mentioned in the update queue is not present in the component repository: "
                  + fileName);
    }

    // A component may ask for a reset by its result even where the repository says that it takes effect at
    // once, and a failure behind it keeps the walk from making the reboot.
    for (const QString& fileName : QueueProgress::of(queueItems, naxoInterface).awaitingReboot) {
        if (const auto component = components.find(fileName); component != components.end())
            component->rebootRequired = lowerCaseYesOrNo(true);
        isRebootNeeded = true;
    }
}

void CVostrelStatusCommandExecutor::printResultOnConsole() const
{
    CGlobal::printOnConsole(ReportFormat::inventoryHeading(), /*newline=*/true);
    printLabelledLine("ComponentCountInWexoTaskQueue", QString::number(fileNames.size()));
    printLabelledLine("QarnUpdateableComponents", QString::number(qarnUpdatableCount));
    printLabelledLine("UEFIUpdateableComponents", QString::number(uefiUpdatableCount));
    printLabelledLine("WexoUpdateableComponents", QString::number(wexoUpdatableCount));
    printLabelledLine(Member::RebootRequiredAfterDeploy, lowerCaseYesOrNo(isRebootNeeded));

    int number = 0;
    for (const QString& fileName : fileNames) {
        const Component component = components.value(fileName);
        CGlobal::printOnConsole(ReportFormat::componentHeading(++number), /*newline=*/true);
        printLabelledLine(Member::ComponentFileName, fileName);
        printLabelledLine(Member::ComponentName, component.name);
        printLabelledLine(Member::RebootRequired, component.rebootRequired);
        printLabelledLine("VersionInWexoTaskQueue", component.version);
        printLabelledLine(QueueMember::State, component.state);
        printLabelledLine(QueueMember::Criticality, component.criticality);
        printLabelledLine(QueueMember::UpdatableBy, component.updatableBy);
    }
}
