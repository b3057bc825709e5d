#include "commandexecutorfactory.h"

#include "clearstagingdirectorycommandexecutor.h"
#include "clearwexocredscommandexecutor.h"
#include "configurecommandexecutor.h"
#include "deregistercommandexecutor.h"
#include "exportconfigcommandexecutor.h"
#include "global.h"
#include "helpcommandexecutor.h"
#include "highsecurityofflinedeploycommandexecutor.h"
#include "importconfigcommandexecutor.h"
#include "importconfigfromdorlocommandexecutor.h"
#include "importkeyscommandexecutor.h"
#include "installcommandexecutor.h"
#include "installfinishcommandexecutor.h"
#include "isselfupdatecommandexecutor.h"
#include "rebootcommandexecutor.h"
#include "recovercommandexecutor.h"
#include "registercommandexecutor.h"
#include "registerprovidercommandexecutor.h"
#include "schedulecommandexecutor.h"
#include "securityutilitylinux.h"
#include "setcommandexecutor.h"
#include "stagecommandexecutor.h"
#include "startcommandexecutor.h"
#include "statuscommandexecutor.h"
#include "stopcommandexecutor.h"
#include "textutil.h"
#include "verifycommandexecutor.h"
#include "versioncommandexecutor.h"
#include "vostrelstatuscommandexecutor.h"
#include "wexoqueuedupdateexecutor.h"
#include "zqvtoolsapplication.h"
#include "zqvtoolslinuxservicemanager.h"

#include <QCoreApplication>

#include <stdexcept>

namespace {

constexpr char UnsupportedCommand[] = "Failed to initialize command execution object; unsupported command";

/// What deploy-finish takes for the outcome of a self-update when it is told none.
constexpr char OwnPackageInstalled[] = "1";

class CBoundApplicationServices : public CApplicationServices
{
public:
    CBoundApplicationServices(CNAXOAdapter& adapter, CNAXOInterface& interface)
        : m_adapter(adapter), m_interface(interface)
    {
    }

    CommandExecutorPtr formExportConfigCommandExecutorObject(bool isAutoMode, bool isBackup,
                                                             const QString& fileName,
                                                             bool writeSelfUpdateState) override
    {
        return CCommandExecutorFactory::formExportConfigCommandExecutorObject(
            isAutoMode, isBackup, fileName, m_interface, writeSelfUpdateState);
    }

    int restoreProvider(bool automatic, bool zenthraMode) override
    {
        return CZQVTOOLSApplication::restoreProvider(automatic, m_interface, m_adapter, zenthraMode);
    }

    int importSettingsFromBackup(bool automatic, bool zenthraMode, const QString& file,
                                 bool importEverything) override
    {
        return CZQVTOOLSApplication::importSettingsFromBackup(automatic, m_interface, m_adapter, zenthraMode,
                                                              file, importEverything);
    }

    int deployFinishForVostrel(bool queuedMode, bool zenthraMode, const QString& returnCode) override
    {
        return CZQVTOOLSApplication::deployFinishForVostrel(queuedMode, m_interface, m_adapter, zenthraMode,
                                                            returnCode);
    }

private:
    CNAXOAdapter& m_adapter;
    CNAXOInterface& m_interface;
};

} // namespace

CCommandExecutorFactory::CCommandExecutorFactory(CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface,
                                                 bool isAutoMode, bool zenthraMode, bool isSilent,
                                                 bool isQueuedUpdateMode)
    : naxoAdapter(naxoAdapter),
      naxoInterface(naxoInterface),
      isAutoMode(isAutoMode),
      zenthraMode(zenthraMode),
      isSilent(isSilent),
      isQueuedUpdateMode(isQueuedUpdateMode)
{
}

bool CCommandExecutorFactory::create(int index, const HIntentList& parameters,
                                     CommandExecutorPtr& executor) const
{
    if (index == CommandIndex::WexoQueuedUpdate && !isQueuedUpdateMode)
        return false;
    executor = build(index, parameters);
    return true;
}

CommandExecutorPtr CCommandExecutorFactory::build(int index, const HIntentList& parameters) const
{
    switch (index) {
    // The host service and the settings
    case CommandIndex::Register:
        return registerService(serviceManager(), /*inAnyMode=*/false, /*withoutStart=*/false);
    case CommandIndex::Deregister:
        return deregisterService(serviceManager(), /*removesProvider=*/true);
    case CommandIndex::Start:
        return start(serviceManager());
    case CommandIndex::Stop:
        return stop(serviceManager());
    case CommandIndex::Set:
        return setChain(parameters, /*isImport=*/false);
    case CommandIndex::ImportConfig:
        return make<CImportConfigCommandExecutor>(
            naxoInterface, parameters, setChain({}, /*isImport=*/true),
            Parameters::contains(parameters, ParameterName::ImportEverything), zenthraMode);
    case CommandIndex::ImportConfigFromDorlo:
        return silenced().make<CImportConfigFromDORLOCommandExecutor>(
            naxoAdapter, naxoInterface, silenced().setChain({}, /*isImport=*/true));
    case CommandIndex::ExportConfig:
        return make<CExportConfigCommandExecutor>(/*skipSelfUpdate=*/false, naxoInterface, parameters,
                                                  /*forceInternal=*/false);
    case CommandIndex::ClearWexoCreds:
        return make<CClearWEXOCredsCommandExecutor>(naxoInterface, naxoAdapter);
    case CommandIndex::ImportKeys:
        return make<CImportKeysCommandExecutor>(naxoInterface, verifier(), parameters);
    case CommandIndex::Configure:
        return make<CConfigureCommandExecutor>(
            parameters, naxoInterface, naxoAdapter, zenthraMode,
            Parameters::contains(parameters, ParameterName::ServerSettings));

    // Deployments
    case CommandIndex::Stage:
        return stage(verifier(), zenthraMode, isQueuedUpdateMode);
    case CommandIndex::Deploy:
        return deployCommand(parameters);
    case CommandIndex::DeployReboot:
        return deployRebootCommand(parameters);
    case CommandIndex::DeployFinish:
        return deployFinishCommand(returnCodeOf(parameters, OwnPackageInstalled));
    case CommandIndex::Verify:
        return verify(serviceManager(), /*afterDeploy=*/false);
    case CommandIndex::Recover:
        return recoverCommand();
    case CommandIndex::Schedule:
        return scheduleCommand(parameters);
    case CommandIndex::IsSelfUpdate:
        return make<CIsSelfUpdateCommandExecutor>(naxoInterface);
    case CommandIndex::WexoQueuedUpdate:
        return queuedUpdate(/*rebootAllowed=*/false, /*offlineEnvironment=*/false,
                            returnCodeOf(parameters, {}));
    case CommandIndex::Activate:
        return reboot(/*askConfirmation=*/!Parameters::startsWith(parameters, ParameterName::Force),
                      isQueuedUpdateMode);
    case CommandIndex::ClearStaging:
        return make<CClearStagingDirectoryCommandExecutor>(naxoInterface, /*allowWhenStaged=*/false,
                                                           /*allowWhileInProgress=*/false);

    // Information
    case CommandIndex::Status:
        return statusCommand(parameters);
    case CommandIndex::Help:
        return make<CHelpCommandExecutor>(naxoInterface);
    case CommandIndex::Version:
        return make<CVersionCommandExecutor>(naxoInterface,
                                             Parameters::startsWith(parameters, ParameterName::Short));

    default:
        throw std::runtime_error(UnsupportedCommand);
    }
}

CommandExecutorPtr CCommandExecutorFactory::statusCommand(const HIntentList& parameters) const
{
    const bool serverSettings = Parameters::contains(parameters, ParameterName::ServerSettings);
    if (naxoInterface.isVostrelMode())
        return make<CVostrelStatusCommandExecutor>(naxoInterface, zenthraMode, serverSettings, naxoAdapter);
    return make<CStatusCommandExecutor>(naxoInterface, naxoAdapter, zenthraMode, serverSettings);
}

// ---- Services

CZQVToolsServiceManagerSharedPtr CCommandExecutorFactory::serviceManager() const
{
    return QSharedPointer<CZQVToolsLinuxServiceManager>::create(naxoInterface);
}

QSharedPointer<CSecurityUtilityLinux> CCommandExecutorFactory::verifier()
{
    return QSharedPointer<CSecurityUtilityLinux>::create();
}

ApplicationServicesPtr CCommandExecutorFactory::applicationServices() const
{
    return QSharedPointer<CBoundApplicationServices>::create(naxoAdapter, naxoInterface);
}

// ---- The host service and the settings

CommandExecutorPtr CCommandExecutorFactory::start(const CZQVToolsServiceManagerSharedPtr& manager) const
{
    return make<CStartCommandExecutor>(manager, naxoAdapter, naxoInterface, isQueuedUpdateMode);
}

CommandExecutorPtr CCommandExecutorFactory::stop(const CZQVToolsServiceManagerSharedPtr& manager) const
{
    return make<CStopCommandExecutor>(manager, naxoAdapter, naxoInterface);
}

CommandExecutorPtr CCommandExecutorFactory::registerService(const CZQVToolsServiceManagerSharedPtr& manager,
                                                            bool inAnyMode, bool withoutStart) const
{
    return make<CRegisterCommandExecutor>(manager, start(manager), QCoreApplication::applicationFilePath(),
                                          naxoAdapter, naxoInterface, inAnyMode, withoutStart);
}

CommandExecutorPtr CCommandExecutorFactory::deregisterService(const CZQVToolsServiceManagerSharedPtr& manager,
                                                              bool removesProvider) const
{
    return make<CDeregisterCommandExecutor>(manager, stop(manager), naxoAdapter, naxoInterface,
                                            removesProvider);
}

CommandExecutorPtr CCommandExecutorFactory::registerProvider() const
{
    return make<CRegisterProviderCommandExecutor>(naxoAdapter, naxoInterface);
}

QSharedPointer<CSetCommandExecutor> CCommandExecutorFactory::setChain(const HIntentList& parameters,
                                                                      bool isImport) const
{
    const CZQVToolsServiceManagerSharedPtr manager = serviceManager();
    const CommandExecutorPtr backUp = formExportConfigCommandExecutorObject(
        isAutoMode, /*isBackup=*/true, BackupFile::Settings, naxoInterface, /*writeSelfUpdateState=*/false);
    return QSharedPointer<CSetCommandExecutor>::create(
        isAutoMode, isSilent, naxoInterface, naxoAdapter, parameters,
        registerService(manager, /*inAnyMode=*/false, /*withoutStart=*/false),
        deregisterService(manager, /*removesProvider=*/false), backUp, isImport);
}

CCommandExecutorFactory CCommandExecutorFactory::silenced() const
{
    return {naxoAdapter, naxoInterface, isAutoMode, zenthraMode, /*isSilent=*/true, isQueuedUpdateMode};
}

QString CCommandExecutorFactory::backupFilePath(const QString& fileName)
{
    const QString folder = fileName == BackupFile::Installing ? QCoreApplication::applicationDirPath()
                                                              : CGlobal::g_engineTmpDir.canonicalPath();
    return folder + "/" + fileName;
}

CommandExecutorPtr CCommandExecutorFactory::formExportConfigCommandExecutorObject(
    bool isAutoMode, bool isBackup, const QString& fileName, CNAXOInterface& naxoInterface,
    bool writeSelfUpdateState)
{
    const HIntentList parameters = {Parameters::entry(ParameterName::FileName, backupFilePath(fileName))};
    return QSharedPointer<CExportConfigCommandExecutor>::create(
        isAutoMode, /*isSilent=*/true, /*skipSelfUpdate=*/isBackup, naxoInterface, parameters,
        /*forceInternal=*/writeSelfUpdateState);
}

// ---- Deployments

CommandExecutorPtr CCommandExecutorFactory::deployCommand(const HIntentList& parameters) const
{
    bool noAutoVerify = false;
    bool offlineHighSecurity = false;
    getOptions(parameters, noAutoVerify, offlineHighSecurity);
    if (offlineHighSecurity)
        return make<CHighSecurityOfflineDeployCommandExecutor>(naxoInterface, zenthraMode);

    recordVerifyChoiceOfDeploy(noAutoVerify);
    if (isQueuedUpdateMode)
        return createDeployCommandExecutorVostrel();
    return createDeployCommandExecutorLegacy();
}

CommandExecutorPtr CCommandExecutorFactory::deployRebootCommand(const HIntentList& parameters) const
{
    recordVerifyChoiceOfDeployReboot(parameters);
    if (isQueuedUpdateMode)
        return queuedUpdate(/*rebootAllowed=*/true, /*offlineEnvironment=*/false);
    return stageAndDeploy(deployHelpers(/*askBeforeReboot=*/false), /*rebootAllowed=*/true,
                          /*offlineEnvironment=*/false);
}

CommandExecutorPtr CCommandExecutorFactory::deployFinishCommand(const QString& returnCode) const
{
    if (isQueuedUpdateMode)
        return queuedUpdate(/*rebootAllowed=*/false, /*offlineEnvironment=*/false, returnCode);
    return deployFinish(deployHelpers(/*askBeforeReboot=*/false), returnCode, /*initialise=*/true);
}

CommandExecutorPtr CCommandExecutorFactory::recoverCommand() const
{
    const CZQVToolsServiceManagerSharedPtr manager = serviceManager();
    // Its verification runs only once the update manager's deploy run has ended, as a deploy's does.
    const DeployHelpers helpers{reboot(/*askConfirmation=*/false, isQueuedUpdateMode),
                                registerService(manager, /*inAnyMode=*/false, /*withoutStart=*/false),
                                verify(manager, /*afterDeploy=*/true), applicationServices()};
    return make<CRecoverCommandExecutor>(naxoAdapter, naxoInterface,
                                         deployFinish(helpers, OwnPackageInstalled, /*initialise=*/false));
}

CommandExecutorPtr CCommandExecutorFactory::scheduleCommand(const HIntentList& parameters) const
{
    if (parameters.isEmpty())
        recordVerifyChoice(VerifyState::Auto, VerifyState::Auto.toLower() + "\n");

    const QSharedPointer<CSecurityUtilityLinux> securityUtility = verifier();
    const CommandExecutorPtr stageExecutor = stage(securityUtility, zenthraMode, /*queuedUpdateMode=*/false);
    const bool rebootAllowed =
        equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::Mode), ServiceMode::AutoDeployReboot);
    const CommandExecutorPtr deployExecutor = deploy(stageExecutor, deployHelpers(/*askBeforeReboot=*/true),
                                                     securityUtility, rebootAllowed, zenthraMode);
    return make<CScheduleCommandExecutor>(naxoInterface, stageExecutor, deployExecutor, zenthraMode);
}

CommandExecutorPtr CCommandExecutorFactory::createDeployCommandExecutorLegacy() const
{
    return stageAndDeploy(deployHelpers(/*askBeforeReboot=*/true), /*rebootAllowed=*/false, zenthraMode);
}

CommandExecutorPtr CCommandExecutorFactory::createDeployCommandExecutorVostrel() const
{
    return queuedUpdate(/*rebootAllowed=*/false, zenthraMode);
}

CommandExecutorPtr CCommandExecutorFactory::queuedUpdate(bool rebootAllowed, bool offlineEnvironment,
                                                         const QString& returnCode) const
{
    return make<CWEXOQueuedUpdateExecutor>(naxoInterface, naxoAdapter, clearStaging(),
                                           reboot(/*askConfirmation=*/false, /*taskQueueMode=*/true),
                                           verifier(), rebootAllowed, offlineEnvironment, returnCode);
}

CommandExecutorPtr
CCommandExecutorFactory::stage(const QSharedPointer<CSecurityUtilityLinux>& securityUtility,
                               bool offlineEnvironment, bool queuedUpdateMode) const
{
    return make<CStageCommandExecutor>(naxoAdapter, naxoInterface, clearStaging(), securityUtility,
                                       offlineEnvironment, queuedUpdateMode);
}

CommandExecutorPtr CCommandExecutorFactory::stageAndDeploy(const DeployHelpers& helpers, bool rebootAllowed,
                                                           bool offlineEnvironment) const
{
    const QSharedPointer<CSecurityUtilityLinux> securityUtility = verifier();
    return deploy(stage(securityUtility, offlineEnvironment, /*queuedUpdateMode=*/false), helpers,
                  securityUtility, rebootAllowed, offlineEnvironment);
}

CommandExecutorPtr
CCommandExecutorFactory::deploy(const CommandExecutorPtr& stageExecutor, const DeployHelpers& helpers,
                                const QSharedPointer<CSecurityUtilityLinux>& securityUtility,
                                bool rebootAllowed, bool offlineEnvironment) const
{
    return make<CInstallCommandExecutor>(naxoInterface, naxoAdapter, stageExecutor, helpers, securityUtility,
                                         rebootAllowed, offlineEnvironment);
}

CommandExecutorPtr CCommandExecutorFactory::deployFinish(const DeployHelpers& helpers,
                                                         const QString& returnCode, bool initialise) const
{
    return make<CInstallFinishCommandExecutor>(
        naxoInterface, naxoAdapter, helpers, registerProvider(),
        stageAndDeploy(helpers, /*rebootAllowed=*/true, /*offlineEnvironment=*/false), returnCode, initialise,
        /*rebootAllowed=*/false, /*specialMode=*/false);
}

DeployHelpers CCommandExecutorFactory::deployHelpers(bool askBeforeReboot) const
{
    const CZQVToolsServiceManagerSharedPtr manager = serviceManager();
    return {reboot(askBeforeReboot, isQueuedUpdateMode),
            registerService(manager, /*inAnyMode=*/true, /*withoutStart=*/true),
            verify(manager, /*afterDeploy=*/true), applicationServices()};
}

CommandExecutorPtr CCommandExecutorFactory::verify(const CZQVToolsServiceManagerSharedPtr& manager,
                                                   bool afterDeploy) const
{
    return make<CVerifyCommandExecutor>(naxoInterface, naxoAdapter,
                                        deregisterService(manager, /*removesProvider=*/false), manager,
                                        afterDeploy);
}

CommandExecutorPtr CCommandExecutorFactory::clearStaging() const
{
    return make<CClearStagingDirectoryCommandExecutor>(naxoInterface, /*allowWhenStaged=*/true,
                                                       /*allowWhileInProgress=*/isQueuedUpdateMode);
}

CommandExecutorPtr CCommandExecutorFactory::reboot(bool askConfirmation, bool taskQueueMode) const
{
    return make<CRebootCommandExecutor>(naxoInterface, askConfirmation, taskQueueMode);
}

void CCommandExecutorFactory::getOptions(const HIntentList& parameters, bool& noAutoVerify,
                                         bool& offlineHighSecurity)
{
    noAutoVerify |= Parameters::contains(parameters, ParameterName::NoAutoVerify);
    offlineHighSecurity |= Parameters::contains(parameters, ParameterName::OfflineHighSecurity);
}

void CCommandExecutorFactory::recordVerifyChoiceOfDeploy(bool noAutoVerify) const
{
    const QString choice = noAutoVerify ? VerifyState::NoAuto : VerifyState::Auto;
    recordVerifyChoice(choice, choice + "\n");
}

void CCommandExecutorFactory::recordVerifyChoiceOfDeployReboot(const HIntentList& parameters) const
{
    if (!parameters.isEmpty() && !Parameters::startsWith(parameters, ParameterName::NoAutoVerify))
        return;
    const QString choice = parameters.isEmpty() ? VerifyState::Auto : VerifyState::NoAuto;
    recordVerifyChoice(choice, choice.toLower() + (isQueuedUpdateMode ? "\n" : ""));
}

void CCommandExecutorFactory::recordVerifyChoice(const QString& choice, const QString& logText) const
{
    if (naxoInterface.setString(ZQVTOOLS_NS, Member::Verify, choice) == RetCode::Ok)
        LOG_INFO(QString("successfully set verify field to %1").arg(logText));
}

QString CCommandExecutorFactory::returnCodeOf(const HIntentList& parameters, const QString& fallback)
{
    if (!Parameters::startsWith(parameters, ParameterName::ReturnCode))
        return fallback;
    return Parameters::valueOf(parameters.first()).trimmed();
}
