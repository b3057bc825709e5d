#include "highsecurityofflinedeploycommandexecutor.h"

#include "baselinesteps.h"
#include "global.h"
#include "isomounter.h"
#include "servicepacklayout.h"
#include "textutil.h"
#include "waits.h"
#include "wexoupdatetask.h"

#include <optional>

namespace {

const QString StagingDirectory = "/var/tmp/qarn/stagingdirectory";
constexpr std::chrono::milliseconds CopyTimeLimit = 2h;

/// The members of an install set, beside those that its entries share with a queue item.
namespace Key {
const QString Sequence = "Sequence";
const QString ExecutionParameters = "ExecutionParameters";
const QString WaitTimeSeconds = "WaitTimeSeconds";
} // namespace Key

bool isUpdateForHostAgent(const CHIntent& node)
{
    const QStringList agents = node.texts(QueueMember::UpdatableBy);
    return agents.size() == 1 && equalsIgnoreCase(agents.first(), UpdateAgent::Host)
           && equalsIgnoreCase(node.text(QueueMember::Command), "ApplyUpdate");
}

std::optional<InstallSetEntry> toEntry(const CHIntent& node)
{
    bool hasName = false;
    bool hasParameters = false;
    bool hasWait = false;
    InstallSetEntry entry{node.gs(QueueMember::Filename, hasName),
                          node.gs(Key::ExecutionParameters, hasParameters),
                          node.gs(Key::WaitTimeSeconds, hasWait).toInt()};
    if (!isUpdateForHostAgent(node) || !hasName || !hasParameters || !hasWait)
        return std::nullopt;
    if (!isPlainFileName(entry.fileName)) {
        LOG_ERROR(QString("Skipping component %1: it is not a plain file name").arg(oneLine(entry.fileName)));
        return std::nullopt;
    }
    return entry;
}

void explainEmptyInstallSet(const QString& path)
{
    if (QString content; CGlobal::readFromFile(content, path))
        LOG_ERROR(
            QString("No component found in installset.json or error while parsing file; file content: %1")
                .arg(content));
    else
        LOG_ERROR(QString("Could not read the file %1").arg(path));
}

bool copyComponents(const QList<InstallSetEntry>& entries)
{
    QStringList fileNames;
    for (const InstallSetEntry& entry : entries)
        fileNames << entry.fileName;

    CGlobal::g_timer.start(); // The copy measures its time limit on this clock.
    if (CGlobal::copyFolder(ServicePack::packagesFolder(OFFLINE_IMAGE_PATH), StagingDirectory, fileNames,
                            /*recursive=*/false, /*ownerExecutable=*/false, /*moveFiles=*/false,
                            /*exclusions=*/{}, CopyTimeLimit.count()))
        return true;
    LOG_ERROR("Unable to copy folder");
    return false;
}

} // namespace

CHighSecurityOfflineDeployCommandExecutor::CHighSecurityOfflineDeployCommandExecutor(
    bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface, bool specialMode)
    : CCommandExecutor(isAutoMode, isSilent, naxoInterface), specialMode(specialMode)
{
}

bool CHighSecurityOfflineDeployCommandExecutor::isCommandAllowed()
{
    if (!specialMode)
        LOG_INFO("This command is not supported; it is supported only in offline mode");
    return specialMode;
}

int CHighSecurityOfflineDeployCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return RetCode::Failed;
    if (const QList<InstallSetEntry> entries = readInstallSet();
        !entries.isEmpty() && copyComponents(entries))
        deployEntries(entries);
    return RetCode::Failed;
}

QList<InstallSetEntry> CHighSecurityOfflineDeployCommandExecutor::readInstallSet()
{
    QString floppy;
    if (!CISOMounter::findFloppyMountedPath(floppy, {INSTALL_SET_FILE_NAME}) || floppy.isEmpty()) {
        LOG_ERROR("Unable to detect floppy mount location");
        return {};
    }
    LOG_HEALTH(QString("Floppy mounted at %1").arg(floppy));

    const QString path = QDir(floppy).absoluteFilePath(INSTALL_SET_FILE_NAME);
    QList<InstallSetEntry> entries;
    getComponentListFromInstallSet(path, entries);
    if (entries.isEmpty())
        explainEmptyInstallSet(path);
    return entries;
}

void CHighSecurityOfflineDeployCommandExecutor::getComponentListFromInstallSet(
    const QString& filePath, QList<InstallSetEntry>& entries)
{
    QString json;
    const HSharedPtr installSet =
        CGlobal::readFromFile(json, filePath) ? CHIntent::toHIntentFromJson(json) : nullptr;
    if (!installSet)
        return;
    for (const HSharedPtr& node : installSet->children(Key::Sequence)) {
        if (const std::optional<InstallSetEntry> entry = toEntry(*node))
            entries << *entry;
    }
}

void CHighSecurityOfflineDeployCommandExecutor::deployEntries(const QList<InstallSetEntry>& entries)
{
    for (const InstallSetEntry& entry : entries) {
        if (!QDir(StagingDirectory).exists(entry.fileName)) {
            LOG_ERROR(
                QString("Component %1 do not exist in the staging directory").arg(oneLine(entry.fileName)));
            continue;
        }
        deployComponent(StagingDirectory, entry.fileName, entry.executionParameters.split(' '));
        if (entry.waitTimeSeconds > 0)
            waitFor(std::chrono::seconds(entry.waitTimeSeconds));
    }
}

void CHighSecurityOfflineDeployCommandExecutor::deployComponent(const QString& /*stagingDirectory*/,
                                                                const QString& fileName,
                                                                const QStringList& parameters)
{
    LOG_HEALTH(QString("Deploying component (%1) with parameters (%2)")
                   .arg(oneLine(fileName), parameters.join(' ')));
}
