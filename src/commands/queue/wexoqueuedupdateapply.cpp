// CWEXOQueuedUpdateExecutor: downloading and installing the component of an "ApplyUpdate" item.

#include "wexoqueuedupdateexecutor.h"

#include "boottime.h"
#include "global.h"
#include "logger.h"
#include "makerdata.h"
#include "namedpath.h"
#include "naxointerface.h"
#include "retrypolicy.h"
#include "stagingfolder.h"
#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <array>

namespace {

const QString productName = QStringLiteral("Qarn");
/// Components are versioned by their release date, and this is the running program's.
const QString installedVersion = QStringLiteral("2018.11.13");
const QString tpmBypassFlag = QStringLiteral("/tpmbypass");
constexpr int resultLogLength = 2048;

std::array<int, 3> comparedParts(const QString& version)
{
    const QStringList parts = version.split('.');
    return {parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt()};
}

/// The size that the component's record gives, if it gives one.
std::optional<qint64> recordedSize(const HSharedPtr& component)
{
    bool present = false;
    const qlonglong size = component->gll("sizebytes", present);
    return present ? std::optional<qint64>(size) : std::nullopt;
}

QStringList executionParameters(const HSharedPtr& component)
{
    const QString text = component->text(ComponentKey::ExecutionParameters);
    if (text.isEmpty()) {
        LOG_INFO("Execution Parameters is empty");
        return {};
    }
    LOG_INFO(QString("Execution Parameters is [%1]").arg(oneLine(text)));
    return text.split(' ');
}

} // namespace

int CWEXOQueuedUpdateExecutor::applyUpdateQueueItem(const HSharedPtr& item, bool& selfUpdate)
{
    const HSharedPtr component = item->child(ItemKey::Component);
    if (!component) {
        LOG_ERROR(QString("%1 entry is NULL").arg(ItemKey::Component));
        return rejectItem(UpdateBadParameter);
    }
    LOG_INFO(QString("Component Content  : %1").arg(oneLine(component->toJsonFromHIntent())));

    if (!updatableByAgent(component)) {
        LOG_INFO(QString("Component state is set to %1, Component not to be updated by Agent")
                     .arg(CWEXOUpdateTask::getStringFromTaskState(eTaskState::Exception)));
        return rejectItem(UpdateBadParameter);
    }

    const QString fileName = component->text(ComponentKey::Filename);
    if (!isPlainFileName(fileName)) {
        printError(QString("The component's file name is not a plain file name : %1").arg(oneLine(fileName)));
        return rejectItem(UpdateBadParameter);
    }
    if (!m_downloaded)
        m_downloaded = download(fileName, recordedSize(component));
    if (*m_downloaded != RetCode::Ok)
        return rejectItem(UpdateRepositoryUnavailable);
    if (!fileName.contains(".zip")) {
        printError(QString("The component is not a VMWARE component : %1").arg(oneLine(fileName)));
        logEvent(QString("%1 does not apply to VMWARE").arg(oneLine(fileName)));
        return rejectItem(UpdateInvalidOS);
    }

    const bool replacesQarn = isOwnComponent(component) && detectSelfUpdate(component);
    const QStringList parameters = executionParameters(component);
    applyConfiguration(component->text(ComponentKey::Configuration));

    // An installer that outlives a killed Qarn must keep the next walk away from its files and its device.
    // That of a self-update is different: it starts the new version, which has to finish this walk.
    m_lock->shareWithChildren(!replacesQarn);
    const int result = install(component, parameters, selfUpdate);
    m_lock->shareWithChildren(false);

    if (result != RetCode::Ok && isOwnComponent(component)) {
        LOG_INFO("Setting isselfupdate flag to false as Qarn component went into exception state");
        naxoInterface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, false);
    }
    return result;
}

QString CWEXOQueuedUpdateExecutor::fetchBeforeStart(const HSharedPtr& item)
{
    // An item that cannot be installed is failed once it has been started, with its own reason.
    const HSharedPtr component = item->child(ItemKey::Component);
    if (!component || !updatableByAgent(component)
        || !isPlainFileName(component->text(ComponentKey::Filename)))
        return {};
    m_downloaded = download(component->text(ComponentKey::Filename), recordedSize(component));
    if (*m_downloaded == RetCode::Ok)
        return {};
    if (isWexoAway())
        return StopReason::AwayDuringDownload;
    return *m_downloaded == RetCode::WexoQueuedUpdatePending ? StopReason::NotDelivered : QString();
}

int CWEXOQueuedUpdateExecutor::rejectItem(const QString& messageId)
{
    setCurrentItem(eTaskState::Exception, /*resultLog=*/std::nullopt, messageId);
    return failItem(RetCode::QueuedItemFailed);
}

int CWEXOQueuedUpdateExecutor::download(const QString& fileName, std::optional<qint64> expectedSize)
{
    const QString path = QDir(m_stagingDirectory).absolutePath() + '/' + fileName;
    const QString shown = oneLine(fileName);
    printInfo(QString("Downloading component %1 to staging directory").arg(shown), HealthLogCode::Service);
    const int result = m_tasks.downloadComponent(fileName, path, expectedSize);
    if (result == RetCode::Ok) {
        printInfo(QString("Downloading component %1 to staging directory successful").arg(shown));
        return result;
    }

    printError(QString("Downloading component %1 to staging directory failed").arg(shown));
    if (result != RetCode::WexoQueuedUpdatePending)
        LOG_INFO(QString("Component state is set to %1, Component download failed")
                     .arg(CWEXOUpdateTask::getStringFromTaskState(eTaskState::Exception)));
    if (QStorageInfo(m_stagingDirectory).bytesAvailable() == 0)
        printError(
            QString("There is no space left in the staging directory %1").arg(oneLine(m_stagingDirectory)));
    if (!CGlobal::deleteFile(path))
        LOG_INFO(QString("Failed to delete partially downloaded file %1").arg(oneLine(path)));
    return result;
}

bool CWEXOQueuedUpdateExecutor::detectSelfUpdate(const HSharedPtr& component)
{
    LOG_INFO("Self Update is detected");
    const QString available = component->text(ComponentKey::Version).simplified();
    LOG_INFO(QString("Available version is %1 and Installed version is %2.")
                 .arg(oneLine(available), installedVersion));

    const QString path = QDir(m_stagingDirectory).absoluteFilePath(component->text(ComponentKey::Filename));
    if (!checkForUpgrade(available, installedVersion, path))
        return false;
    naxoInterface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, true);
    return true;
}

int CWEXOQueuedUpdateExecutor::install(const HSharedPtr& component, const QStringList& parameters,
                                       bool selfUpdate)
{
    const QString fileName = component->text(ComponentKey::Filename);
    const QString shown = oneLine(fileName);
    printInfo(
        QString("Deploying component (%1) with parameters (%2)").arg(shown, oneLine(parameters.join(' '))),
        HealthLogCode::Service);

    QString log;
    QString messageId = UpdateFailed;
    long long processId = 0;
    const int rc = m_installer.deployVMwareComponent(m_stagingDirectory, fileName, parameters, selfUpdate,
                                                     log, messageId, processId);

    // To the queue's other readers "Complete" means that the installer ran; the message id tells how.
    QString state;
    convertRetCodeState(rc, state);
    setCurrentItem(state, getCompLogFor2048Bits(log), messageId);
    LOG_INFO(QString("Component state to be set to %1").arg(state));
    LOG_INFO(QString("Component results set to %1").arg(messageId));
    if (CInstall::generateComponentLogFile(fileName, log) != RetCode::Ok)
        LOG_WARN(QString("Writing component log failed for component %1").arg(shown));

    if (containsIgnoreCase(messageId, UpdateRebootRequired))
        m_awaitingReboot << fileName;
    if (!m_cumulativeReboot && containsIgnoreCase(messageId, UpdateRebootRequired)) {
        m_cumulativeReboot = true;
        // Should this walk end without a reset, the next must not take an older reboot for this one.
        recordBootTime(BootTime::current());
    }
    printInfo(QString("Component (%1) deployment completed with (%2)").arg(shown, messageId),
              HealthLogCode::Service);

    if (rc == RetCode::QueuedItemFailed)
        return failItem(rc);
    if (isSuccessId(messageId))
        return RetCode::Ok;
    m_failedComponents << QString("%1 (%2)").arg(oneLine(fileName), oneLine(messageId));
    return failItem(RetCode::Failed);
}

bool CWEXOQueuedUpdateExecutor::isOwnComponent(const HSharedPtr& component)
{
    return containsIgnoreCase(component->text(ComponentKey::Name), productName);
}

bool CWEXOQueuedUpdateExecutor::isRunningVersion(const HSharedPtr& component)
{
    const QString version = component->text(ComponentKey::Version).simplified();
    return comparedParts(version) == comparedParts(installedVersion)
           && !checkForUpgrade(version, installedVersion, component->text(ComponentKey::Filename));
}

void CWEXOQueuedUpdateExecutor::applyConfiguration(const QString& encoded)
{
    if (encoded.isEmpty()) {
        LOG_INFO("Component configuration is empty");
        return;
    }

    const QString json = QString::fromUtf8(QByteArray::fromBase64(encoded.toLatin1()).constData());
    const HSharedPtr configuration = CHIntent::toHIntentFromJson(json);
    if (!configuration)
        LOG_ERROR("Component configuration data can not be converted to JSON data");
    else if (!equalsIgnoreCase(configuration->text(TYPE_TAG), "File"))
        LOG_ERROR("Only file variable type is supported for component configuration");
    else if (!generateComponentConfigFile(configuration))
        LOG_ERROR("Component Configuration file generation failed.");
}

bool CWEXOQueuedUpdateExecutor::generateComponentConfigFile(const HSharedPtr& configuration)
{
    if (!configuration)
        return false;

    // The component's installer runs as root too, so it may name any place for its file; but not one
    // below a folder that another user could swap for a link, which would lead root elsewhere. What stands
    // at the name is replaced, a link of root's too; whatever that leads to is left alone.
    const QString path = configuration->text("FileName");
    if (const QString refusal = CStagingFolder::refusalOfPlace(path); !refusal.isEmpty()) {
        LOG_ERROR(QString("The component configuration file %1 %2").arg(oneLine(path), oneLine(refusal)));
        return false;
    }
    const QString name = QFileInfo(path).fileName();
    QString refusal;
    const CNamedFolder folder = openNamedFolder(QFileInfo(path).path(), /*createMissing=*/true, refusal);
    if (!folder.isOpen()) {
        LOG_ERROR(QString("The component configuration file %1 cannot be written, because %2")
                      .arg(oneLine(path), oneLine(refusal)));
        return false;
    }
    const QString content = configuration->text("Content").section(QChar(0), 0, 0);
    if (name.isEmpty() || !writeFileIn(folder, name, content.toUtf8(), refusal, LinkAtName::Replace)) {
        LOG_ERROR(QString("Unable to open component configuration file for edit %1, because %2.")
                      .arg(oneLine(path), oneLine(refusal)));
        return false;
    }
    return true;
}

bool CWEXOQueuedUpdateExecutor::checkForUpgrade(const QString& available, const QString& installed,
                                                const QString& componentPath)
{
    if (comparedParts(available) != comparedParts(installed))
        return comparedParts(available) > comparedParts(installed);

    const bool isRewrite = CGlobal::isQARNRewriteRequested(componentPath);
    CGlobal::resetQARNRewriteFlag();
    return isRewrite;
}

QString CWEXOQueuedUpdateExecutor::getCompLogFor2048Bits(const QString& log)
{
    return QString::fromLatin1(log.toLatin1().right(resultLogLength).constData());
}

void CWEXOQueuedUpdateExecutor::addRemoveTpmBypassFlagIfNeeded(const QString& deviceClass,
                                                               QStringList& parameters)
{
    parameters.removeAll(tpmBypassFlag);
    if (isOneOfIgnoreCase(deviceClass, MakerData::tpmDeviceClasses())
        && m_adapter.tpmCheck() == TpmState::Enabled)
        parameters << tpmBypassFlag;
}
