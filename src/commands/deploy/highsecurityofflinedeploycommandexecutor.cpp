#include "highsecurityofflinedeploycommandexecutor.h"

#include "baselinesteps.h"
#include "global.h"
#include "isomounter.h"
#include "namedtree.h"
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
    NamedTree::keepLinksOutBelow(OFFLINE_IMAGE_PATH);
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
        printError("This command is not supported; it is supported only in offline mode");
    return specialMode;
}

int CHighSecurityOfflineDeployCommandExecutor::execute()
{
    // Its exit status is 1 whatever it does, so only these lines tell the outcome.
    if (!isCommandAllowed())
        return RetCode::Failed;
    QString floppy;
    if (!CISOMounter::findFloppyMountedPath(floppy, {INSTALL_SET_FILE_NAME}) || floppy.isEmpty()) {
        LOG_ERROR("Unable to detect floppy mount location");
        printError(
            QString("Unable to find %1 on a floppy or USB drive of the host").arg(INSTALL_SET_FILE_NAME));
        return RetCode::Failed;
    }
    const QList<InstallSetEntry> entries = readInstallSet(floppy);
    if (entries.isEmpty()) {
        printError(QString("The install set names no component for Qarn, or cannot be read; the log tells "
                           "which. Nothing was deployed"));
        return RetCode::Failed;
    }
    if (!copyComponents(entries)) {
        printError(QString("Unable to copy the components of the install set to %1. Nothing was deployed")
                       .arg(StagingDirectory));
        return RetCode::Failed;
    }
    printInfo(QString("%1 of the %2 components of the install set were announced for installation; the log "
                      "names each")
                  .arg(QString::number(deployEntries(entries)), QString::number(entries.size())));
    return RetCode::Failed;
}

QList<InstallSetEntry> CHighSecurityOfflineDeployCommandExecutor::readInstallSet(const QString& floppy)
{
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

int CHighSecurityOfflineDeployCommandExecutor::deployEntries(const QList<InstallSetEntry>& entries)
{
    int announced = 0;
    for (const InstallSetEntry& entry : entries) {
        if (!QDir(StagingDirectory).exists(entry.fileName)) {
            LOG_ERROR(
                QString("Component %1 do not exist in the staging directory").arg(oneLine(entry.fileName)));
            continue;
        }
        deployComponent(StagingDirectory, entry.fileName, entry.executionParameters.split(' '));
        ++announced;
        if (entry.waitTimeSeconds > 0)
            waitFor(std::chrono::seconds(entry.waitTimeSeconds));
    }
    return announced;
}

void CHighSecurityOfflineDeployCommandExecutor::deployComponent(const QString& /*stagingDirectory*/,
                                                                const QString& fileName,
                                                                const QStringList& parameters)
{
    LOG_HEALTH(QString("Deploying component (%1) with parameters (%2)")
                   .arg(oneLine(fileName), parameters.join(' ')));
}
