#include "command.h"
#include "commandexecutor.h"
#include "commandlineparser.h"
#include "global.h"
#include "logger.h"
#include "startuparguments.h"
#include "textutil.h"
#include "zqvtoolsapplication.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr int NoCommand = 0;
constexpr char UnsupportedCommand[] = "Command not supported";

void tellUser(const QString& message)
{
    CCommand::printAndLogMessage(message, /*silent=*/false);
}

/// For a command that failed without a word on the console: an executor that runs inside another operation
/// tells only the log, and a path that says nothing must not read as success.
void explainSilentFailure(int result)
{
    if (const QString unshown = CCommandExecutor::lastUnshownMessage(); !unshown.isEmpty())
        tellUser(unshown);
    const QString messageId = convertRetCodeToMessageID(result);
    tellUser(QString("The command failed%1; the log file %2 tells why")
                 .arg(messageId.isEmpty() ? QString() : " with " + messageId, CGlobal::g_gLogFilepath));
}

bool isOneOf(int index, std::initializer_list<int> indexes)
{
    return std::find(indexes.begin(), indexes.end(), index) != indexes.end();
}

bool opensNoSession(int index)
{
    return isOneOf(index, {CommandIndex::Help, CommandIndex::Version, CommandIndex::ClearWexoCreds});
}

/// These run before Qarn is initialised, or where its own namespaces are out of reach.
bool needsNoPreparation(int index, const QStringList& arguments)
{
    return opensNoSession(index) || index == CommandIndex::DeployFinish
           || isOneOfIgnoreCase(ParameterName::OfflineHighSecurity, arguments)
           || isOneOfIgnoreCase(ParameterName::ServerSettings, arguments);
}

void dropInstallerArguments(QStringList& arguments)
{
    arguments.removeOne(StartupArgument::Silent);
    if (isOneOfIgnoreCase(StartupArgument::Installer, arguments)) {
        arguments.removeAll(StartupArgument::Installer);
        LOG_INFO(
            QString("Detected Installer parameter, truncating it to %1").arg(maskedArguments(arguments)));
    }
}

/// Null, and the user is told, when the arguments are no valid command.
HSharedPtr parseCommand(const QStringList& arguments)
{
    CCommandLineParser parser;
    if (!parser.parseCommandLine(arguments.join(' '))) {
        tellUser("Command or parameter(s) is invalid or out-of-range. Use qarn /help to get available "
                 "commands and syntax.");
        return {};
    }

    const HSharedPtr command = parser.getCommandHIntent();
    if (!command) {
        tellUser(UnsupportedCommand);
        return {};
    }
    if (command->integer(CommandMember::Index, NoCommand) == NoCommand) {
        CGlobal::printOnConsole(UnsupportedCommand, /*newline=*/true);
        LOG_INFO("Failed to retrieve command index");
        return {};
    }
    return command;
}

/// Removes every entry of that name, and gives the value of the last one.
QString takeParameter(HIntentList& parameters, const QString& name)
{
    const QString value = Parameters::value(parameters, name);
    const auto isTaken = [&](const HSharedPtr& entry) { return Parameters::isNamed(entry, name); };
    parameters.erase(std::remove_if(parameters.begin(), parameters.end(), isTaken), parameters.end());
    return value;
}

/// These stop and start the service on the host, which an administrator must be able to do while Wexo is
/// away.
bool goesOnWithoutWexo(int index)
{
    return isOneOf(index, {CommandIndex::Stop, CommandIndex::Start});
}

bool isDeployment(int index)
{
    return isOneOf(index, {CommandIndex::Stage, CommandIndex::Deploy, CommandIndex::DeployReboot});
}

/// These act on the request's state, which they cannot tell while Wexo does not give it.
bool needsRequestState(int index)
{
    return isDeployment(index) || isOneOf(index, {CommandIndex::Verify, CommandIndex::Activate});
}

/// Names each bad value that keeps the settings from being used.
void tellInvalidSettings(CNAXOInterface& interface)
{
    for (const QString& ns : {ZQVTOOLS_NS, ZQVTOOLS_SETTINGS_NS}) {
        for (const RefusedMember& member : interface.refusedMembers(ns))
            tellUser(member.describe());
    }
}

/// A stage of a baseline URI that Settings refuses is to fail as the request's own outcome, where the
/// appliance and the report see it, rather than leave the request pending. So Settings is taken as read
/// when that URI is all that is wrong with it; the stage refuses the URI before it mounts anything.
bool mayStageToRefuseBaseline(CNAXOInterface& interface, int index)
{
    const RefusedMembers refused = interface.refusedMembers(ZQVTOOLS_SETTINGS_NS);
    const bool isBaselineAlone = refused.size() == 1 && refused.first().member == Member::UriBaseline;
    return index == CommandIndex::Stage && isBaselineAlone && interface.refusedMembers(ZQVTOOLS_NS).isEmpty()
           && !interface.isUnreadable(ZQVTOOLS_NS) && interface.openToMend(ZQVTOOLS_SETTINGS_NS);
}

int refuseUnusableSettings(CNAXOInterface& interface)
{
    tellUser(CCommandExecutor::unusableSettingsRefusal(interface));
    return RetCode::Failed;
}

/// Tells the user when the update mode leaves nothing for the command to do.
bool refuseInUpdateMode(int index, UpdateMode mode)
{
    if (!isDeployment(index))
        return false;
    if (mode == UpdateMode::QueueEmpty) {
        tellUser("No action needed, firmware deployment request and Wexo task queue both are empty.");
        return true;
    }
    if (mode == UpdateMode::Legacy) {
        LOG_INFO("A legacy update is initiated on a VMWare system. Skipping the request");
        CGlobal::printOnConsole("Firmware update request is not supported", /*newline=*/true);
        return true;
    }
    return false;
}

} // namespace

int CZQVTOOLSApplication::executeOnDemandMode()
{
    LOG_INFO("Executing OnDemand mode command");
    QStringList arguments = getArgumentsOnLinux().mid(1);
    dropInstallerArguments(arguments);

    const int consoleWritesBefore = CGlobal::consoleWrites();
    int index = NoCommand;
    int result = RetCode::Failed;
    if (const HSharedPtr command = parseCommand(arguments)) {
        index = command->integer(CommandMember::Index);
        LOG_INFO(QString("Executing command %1").arg(index));
        result = runCommand(
            index, command->child(CommandMember::Parameters)->children(CommandMember::Parameter), arguments);
    }

    tellWexoProblem();
    if (!isSuccess(result) && CGlobal::consoleWrites() == consoleWritesBefore)
        explainSilentFailure(result);
    // Opening the health log takes many times as long as these two, which have nothing to tell it. Its
    // channel cannot open where the requests' could not, and trying would only keep the user waiting.
    const bool hasNews =
        result != RetCode::Ok || !isOneOf(index, {CommandIndex::Help, CommandIndex::Version});
    if (hasNews && adapter.channelFailure().isEmpty())
        flushHealthLog();
    if (!opensNoSession(index))
        callDeleteSession();
    return result;
}

void CZQVTOOLSApplication::callDeleteSession()
{
    adapter.deleteSession();
}

QStringList CZQVTOOLSApplication::getArgumentsOnLinux() const
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

/// Tells the user once why Wexo could not be used; false when nothing kept it from being used.
bool CZQVTOOLSApplication::tellWexoProblem()
{
    QString message;
    if (adapter.wasLoginRefused()) {
        QString userName, password;
        adapter.getWexoCredentials(userName, password);
        message =
            isLoginOfThisRun
                ? QString("Wexo refused the login of user %1 given with the command. Give the user name "
                          "and password of a Wexo account.")
                      .arg(userName)
                : QString("Wexo refused the login of user %1. Store a user name and password that Wexo "
                          "accepts with qarn -set wexousername=NAME wexopassword=PASSWORD.")
                      .arg(userName);
    } else if (const QString failure = adapter.channelFailure(); !failure.isEmpty()) {
        message = QString("Wexo could not be reached: %1. Check that Wexo is running and that no other "
                          "program holds its channel, then try again.")
                      .arg(failure);
    }
    if (message.isEmpty())
        return false;
    if (!toldWexoProblem)
        tellUser(message);
    toldWexoProblem = true;
    return true;
}

int CZQVTOOLSApplication::runCommand(int index, HIntentList parameters, const QStringList& arguments)
{
    const bool credentialsHandled = handleWEXOCredentials(index, parameters);

    int result = RetCode::Failed;
    if (needsNoPreparation(index, arguments))
        result = executeCommand(index, parameters, /*isQueuedUpdateMode=*/false);
    else if (QFile::exists(RECOVERY_FILE) && CGlobal::isZQVQARNServiceRunning())
        tellUser("Qarn initialization is in progress, please retry the command later.");
    else if (isOneOf(index, {CommandIndex::Register, CommandIndex::Deregister}))
        result = executeCommand(index, parameters, /*isQueuedUpdateMode=*/false);
    else
        result = synchroniseAndExecute(index, parameters);

    return credentialsHandled ? result : RetCode::Failed;
}

/// Takes the credentials out of the parameters and uses them, or else the stored ones. False when the
/// set command could not store them.
bool CZQVTOOLSApplication::handleWEXOCredentials(int index, HIntentList& parameters)
{
    const bool namesUser = Parameters::contains(parameters, ParameterName::WexoUserName);
    const QString userName = takeParameter(parameters, ParameterName::WexoUserName);
    QString password = takeParameter(parameters, ParameterName::WexoPassword);
    if (namesUser && userName.isEmpty() && index == CommandIndex::Set) {
        tellUser(
            "Failed to set the Wexo credentials: the user name is empty. qarn -clearwexocreds removes the "
            "stored ones");
        adapter.readWexoCredentials();
        return false;
    }
    if (userName.isEmpty()) {
        adapter.readWexoCredentials();
        return true;
    }

    if (password.isEmpty())
        password = CGlobal::getPassword("Provide Wexo password for Wexo username: ");
    adapter.setWexoCredentials(userName, password);
    // The set command stores them, or else goes on with the stored ones.
    isLoginOfThisRun = index != CommandIndex::Set;
    return index != CommandIndex::Set || saveCredentials(userName, password);
}

bool CZQVTOOLSApplication::saveCredentials(const QString& userName, const QString& password)
{
    if (!yrk10OrHigher) {
        tellUser("Credentials not required on this system.");
        return true;
    }
    if (!adapter.isWEXOAccessible()) {
        // Only a refusal says anything about the user name and password.
        if (adapter.channelFailure().isEmpty())
            tellUser("Wexo cannot be accessed with the username and password supplied.");
        // The other parameters still need the processor, and each request would be another failed login.
        adapter.setWexoCredentials({}, {});
        adapter.readWexoCredentials();
        return false;
    }
    if (adapter.saveWexoCredentials(userName, password) != RetCode::Ok) {
        tellUser("Error while saving credentials to database.");
        return false;
    }
    tellUser("Successfully saved Wexo credentials. Use the command qarn -clearwexocreds to clear stored Wexo "
             "credentials.");
    return true;
}

int CZQVTOOLSApplication::synchroniseAndExecute(int index, const HIntentList& parameters)
{
    restoreProvider(/*automatic=*/false, interface, adapter, zenthraMode);
    migrateProvider(/*automatic=*/false);
    interface.syncFromNAXO(/*toolNamespaces=*/true, /*serverSettings=*/true, /*taskQueue=*/true,
                           /*setOperationRequestor=*/true);
    if (!goesOnWithoutWexo(index) && tellWexoProblem())
        return RetCode::Failed;
    logOSDetailsAndWexoDetails();
    if (isDeployment(index) && !interface.areSettingsReadable()) {
        tellInvalidSettings(interface);
        if (!mayStageToRefuseBaseline(interface, index))
            return refuseUnusableSettings(interface);
    }
    if (needsRequestState(index)
        && (interface.isUnreadable(ZQVTOOLS_NS) || interface.isUnreadable(ZQVTOOLS_SETTINGS_NS)))
        return refuseUnusableSettings(interface);

    const UpdateMode mode = detectUpdateMode();
    const bool refused = refuseInUpdateMode(index, mode);
    if (!refused)
        takeOverRequest(mode);
    if (zenthraMode)
        interface.syncTaskSettingsFromTD();
    if (refused)
        return RetCode::RefusedInUpdateMode;

    const bool isQueuedUpdateMode = mode == UpdateMode::QueueEmpty || interface.isVostrelMode();
    if (!isQueuedUpdateMode)
        settleInterruptedWork(/*automatic=*/false);
    return executeCommand(index, parameters, isQueuedUpdateMode);
}

void CZQVTOOLSApplication::takeOverRequest(UpdateMode mode)
{
    int result = RetCode::Ok;
    switch (mode) {
    case UpdateMode::QueuedPending:
    case UpdateMode::QueuedRebootPending:
    case UpdateMode::QueuedInProgress:
        result = takeOverQueuedRequest(mode);
        break;
    case UpdateMode::QueueEmpty:
    case UpdateMode::QueuedCompleted:
        result = interface.syncOStoZQVTools(/*queuedMode=*/true);
        break;
    case UpdateMode::Legacy:
        result = interface.syncOStoZQVTools(/*queuedMode=*/false);
        break;
    case UpdateMode::Undetermined:
        break;
    }
    if (result == RetCode::InvalidBaselineUri)
        tellUser(CNAXOInterface::InvalidBaselineText);
}

int CZQVTOOLSApplication::executeCommand(int index, const HIntentList& parameters, bool isQueuedUpdateMode)
{
    const CCommandExecutorFactory factory(adapter, interface, /*isAutoMode=*/false, zenthraMode,
                                          /*isSilent=*/false, isQueuedUpdateMode);
    CommandExecutorPtr executor;
    if (!factory.create(index, parameters, executor)) {
        LOG_INFO(QString("Object creation failed for command command %1").arg(index));
        return RetCode::Failed;
    }
    LOG_INFO(QString("Object creation successfull, executing the command %1").arg(index));
    return executor->execute();
}
