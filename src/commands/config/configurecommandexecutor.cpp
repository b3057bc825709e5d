#include "configurecommandexecutor.h"

#include "textutil.h"

#include <map>

namespace {

using OfflineStatus = CConfigureCommandExecutor::OfflineStatus;

QString stateText(OfflineStatus state)
{
    if (state == OfflineStatus::Activated)
        return TaskState::Activated;
    return state == OfflineStatus::Running ? TaskState::Running : TaskState::Failed;
}

HSharedPtr taskWithResults(const QString& messageId, OfflineStatus state)
{
    CHIntent results;
    results.amm(Member::MessageID, messageId);
    results.amm(Member::TaskState, stateText(state));
    CHIntent properties;
    properties.amm(Member::TaskResults, &results);
    const auto task = HSharedPtr::create();
    task->amm(Member::Properties, &properties);
    return task;
}

/// The processor merges a task list by index, and leaves a task with null properties as it is.
HSharedPtr unchangedTask()
{
    const auto task = HSharedPtr::create();
    task->amm(Member::Properties, "null");
    return task;
}

} // namespace

CConfigureCommandExecutor::CConfigureCommandExecutor(bool isAutoMode, bool isSilent, HIntentList parameters,
                                                     CNAXOInterface& naxoInterface, CNAXOAdapter& naxoAdapter,
                                                     bool zenthraMode, bool useServerSettings)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface),
      m_adapter(naxoAdapter),
      m_zenthraMode(zenthraMode),
      m_useServerSettings(useServerSettings),
      m_parameters(std::move(parameters))
{
}

bool CConfigureCommandExecutor::isCommandAllowed()
{
    if (!m_zenthraMode) {
        printInfo("Configure Command, Mode is recognised as Online. Will not continue");
        return false;
    }

    for (const HSharedPtr& parameter : m_parameters) {
        const QString value = Parameters::valueOf(parameter);
        m_localStorageChosen |= containsIgnoreCase(value, ConfigureOption::LocalStorage);
        m_biosChosen |= containsIgnoreCase(value, ConfigureOption::Bios);
        m_stageChosen |= containsIgnoreCase(Parameters::nameOf(parameter), ParameterName::Stage);
    }
    if (m_localStorageChosen || m_biosChosen || m_stageChosen)
        return true;
    printError("None of the flags are set. Configure operation will not do anything.");
    return false;
}

int CConfigureCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return RetCode::Failed;
    return m_stageChosen ? stageSignatures() : runTasks();
}

QString CConfigureCommandExecutor::taskNamespace() const
{
    return m_useServerSettings ? OS_TDTASKSETTINGS_NS : ZQVTOOLS_TASKSETTINGS_NS;
}

HSharedPtr CConfigureCommandExecutor::baselineSettingsOf(const HSharedPtr& task)
{
    return task->getTreePathHIntent({Member::Properties, Member::BaselineSettings});
}

int CConfigureCommandExecutor::runTasks()
{
    struct Entry
    {
        QString type;
        int index;
    };

    // Read once: after the first result is written, the cached list holds nothing but that result.
    const HIntentList tasks = naxoInterface.getHIntentList(taskNamespace(), Member::TaskSettings);
    std::multimap<int, Entry> tasksToProcess; // Tasks of the same order stay in list order.
    for (int index = 0; index < tasks.size(); ++index) {
        const HSharedPtr baseline = baselineSettingsOf(tasks[index]);
        if (!baseline || !baseline->hasMember(Member::Type) || !baseline->hasMember(Member::Order))
            continue;
        const QString type = baseline->text(Member::Type);
        tasksToProcess.emplace(baseline->integer(Member::Order), Entry{type, index});
        LOG_INFO(QString("Inserted into tasksToProcess %1, %2").arg(oneLine(type), QString::number(index)));
    }

    for (const auto& [order, entry] : tasksToProcess) {
        if (!isChosen(entry.type))
            continue;
        if (const int rc = configureAndUpdateTask(tasks, entry.index, tasks.size()); rc != RetCode::Ok) {
            gatherLogs();
            return rc;
        }
    }
    if (tasksToProcess.empty())
        printError("The task settings hold no task with a type and an order, so nothing was configured");
    return tasksToProcess.empty() || m_hasLostResult ? RetCode::Failed : RetCode::Ok;
}

bool CConfigureCommandExecutor::isChosen(const QString& type) const
{
    return (m_biosChosen && equalsIgnoreCase(type, TaskType::Bios))
           || (m_localStorageChosen && equalsIgnoreCase(type, TaskType::Storage));
}

int CConfigureCommandExecutor::configureAndUpdateTask(const HIntentList& tasks, int index, int count)
{
    if (index >= tasks.size())
        return RetCode::Failed;
    const HSharedPtr properties = tasks[index]->child(Member::Properties);
    if (!properties) {
        printError("Unable to read Properties from TaskSettings");
        return RetCode::Failed;
    }
    const HSharedPtr results = properties->child(Member::TaskResults);
    const HSharedPtr baseline = properties->child(Member::BaselineSettings);
    if (!results || !baseline) {
        printError("Unable to read TaskResults and BaselineSettings from TaskSettings");
        return RetCode::Failed;
    }

    const QString type = baseline->text(Member::Type);
    if (!equalsIgnoreCase(results->text(Member::TaskState), TaskState::Pending)) {
        printInfo(
            QString("No configuration requested for %1; skipping configuration for %1").arg(oneLine(type)));
        return RetCode::Ok;
    }

    LOG_INFO(QString("Updating Task State to Running for %1").arg(oneLine(type)));
    updateZQVToolsNSTaskResults(index, /*messageId=*/"", OfflineStatus::Running, count);
    return configureAndUpdateResults(properties, index, count);
}

int CConfigureCommandExecutor::configureAndUpdateResults(const HSharedPtr& properties, int index, int count)
{
    const HSharedPtr baseline = properties ? properties->child(Member::BaselineSettings) : nullptr;
    if (!baseline)
        return RetCode::Failed;

    const QString type = baseline->text(Member::Type);
    const QString outcome = runProgram(baseline->text(Member::ProgramName), type);
    const bool succeeded = outcome == ConfigureMessage::Success;

    if (outcome == ConfigureMessage::InvalidScript || outcome == ConfigureMessage::ReadFailed)
        printInfo(outcome);
    const OfflineStatus state = succeeded ? OfflineStatus::Activated : OfflineStatus::Failed;
    if (!updateZQVToolsNSTaskResults(index, outcome, state, count)) {
        printError(QString("Failed to record the result %1 of the %2 task in Wexo")
                       .arg(oneLine(outcome), oneLine(type)));
        m_hasLostResult = true;
    }
    if (outcome == ConfigureMessage::BadSignature)
        printInfo(outcome);
    return succeeded ? RetCode::Ok : RetCode::Failed;
}

bool CConfigureCommandExecutor::updateZQVToolsNSTaskResults(int index, const QString& messageId,
                                                            OfflineStatus state, int count)
{
    HIntentList changes;
    for (int i = 0; i < count; ++i)
        changes << (i == index ? taskWithResults(messageId, state) : unchangedTask());

    return naxoInterface.setHIntentList(taskNamespace(), Member::TaskSettings, changes) == RetCode::Ok
           && (m_useServerSettings || naxoInterface.syncTaskSettingsToTD(index) == RetCode::Ok);
}

void CConfigureCommandExecutor::gatherLogs()
{
    if (naxoInterface.gatherOfflineLogs(getStagingDirectoryPath(), "Configure") == RetCode::Ok)
        printInfo("Successful collection of gatherlogs during offline mode");
    else
        printError("Collection of gatherlogs during offline mode failed");
}
