#include "command.h"
#include "commandexecutor.h"
#include "commandlineparser.h"
#include "commandneeds.h"
#include "global.h"
#include "logger.h"
#include "restlock.h"
#include "retrypolicy.h"
#include "servicestaterecord.h"
#include "startuparguments.h"
#include "stopcommandexecutor.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "zqvtoolsapplication.h"
#include "zqvtoolslinuxservicemanager.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr int NoCommand = 0;
constexpr char UnsupportedCommand[] = "Command not supported";

void tellUser(const QString& message)
{
    CCommand::printAndLogMessage(message, /*silent=*/false);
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

/// Tells the user when the update mode leaves nothing for the command to do.
bool refuseInUpdateMode(const CommandNeeds& needs, UpdateMode mode)
{
    if (!needs.isDeployment)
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
    // A command that waits for the service's turn, or a stuck process's, says so at once, not minutes later.
    CRestLock::tellWaitsAlso(
        [](const QString& notice) { CGlobal::printOnConsole(notice, /*newline=*/true); });
    QStringList arguments = getArgumentsOnLinux().mid(1);
    dropInstallerArguments(arguments);

    int index = NoCommand;
    int result = RetCode::Failed;
    if (const HSharedPtr command = parseCommand(arguments)) {
        index = command->integer(CommandMember::Index);
        LOG_INFO(QString("Executing command %1").arg(index));
        result = runCommand(commandNeeds(index),
                            command->child(CommandMember::Parameters)->children(CommandMember::Parameter));
    }

    // A command that did its work did not need what the reference led to; the log names it.
    if (!tellWexoProblem() && !isSuccess(result))
        tellRefusedReference();
    // Opening the health log takes many times as long as these two, which have nothing to tell it. Its
    // channel cannot open where the requests' could not, and trying would only keep the user waiting.
    const bool hasNews = result != RetCode::Ok || index == NoCommand || commandNeeds(index).hasHealthNews;
    if (hasNews && adapter.channelFailure().isEmpty())
        flushHealthLog();
    if (index == NoCommand || commandNeeds(index).opensSession)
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

/// Only a service that runs tries Wexo again by itself; a stop has just ended it.
bool CZQVTOOLSApplication::isServiceRunning()
{
    return CZQVToolsLinuxServiceManager(interface).isServiceProcessRunning();
}

/// Tells the user once why Wexo could not be used; false when nothing kept it from being used.
bool CZQVTOOLSApplication::tellWexoProblem()
{
    QString message;
    QString userName, password;
    adapter.getWexoCredentials(userName, password);
    if (adapter.wasLoginRefused() && adapter.isLoginForbidden()) {
        message =
            QString("Wexo does not let user %1 log in. Give that account the right to log in on Wexo, or "
                    "store another with qarn -set wexousername=NAME wexopassword=PASSWORD.")
                .arg(userName);
    } else if (adapter.wasLoginRefused()) {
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
    } else if (const QString failure = adapter.serviceFailure(); !failure.isEmpty()) {
        const QString advice =
            adapter.lacksSessionService()
                ? "Qarn needs one to log in: update Wexo's firmware, then try again."
            : adapter.wasWexoBusy()
                ? (isServiceRunning() ? "Try again later; the service tries again at its next interval."
                                      : "Try again later.")
                : "Check the account and Wexo's session service, then try again.";
        message = QString("%1. %2").arg(failure, advice);
    } else if (const QString failure = adapter.heldTurnFailure(); !failure.isEmpty()) {
        message = failure;
    }
    if (adapter.isLoginForbidden() && !adapter.loginRefusalReason().isEmpty())
        message += QString(" Wexo said: %1").arg(adapter.loginRefusalReason());
    // Wexo answers, but has refused a part of the registration: the command goes on with what it has.
    if (message.isEmpty() && !adapter.registrationRefusal().isEmpty() && !toldRegistrationRefusal) {
        tellUser(adapter.registrationRefusal());
        toldRegistrationRefusal = true;
    }
    if (message.isEmpty())
        return false;
    if (!toldWexoProblem)
        tellUser(message);
    toldWexoProblem = true;
    return true;
}

/// A place that Wexo named and Qarn did not go to failed only the request that met it, and kept no command
/// from going on. A command that failed all the same is told it as the cause, after what the command said.
void CZQVTOOLSApplication::tellRefusedReference()
{
    const QString refused = adapter.refusedReference();
    if (refused.isEmpty())
        return;
    tellUser(QString("%1. Qarn asks Wexo on its own host alone: check where Wexo's Redfish service sends its "
                     "clients, then try again.")
                 .arg(refused));
}

int CZQVTOOLSApplication::runCommand(const CommandNeeds& needs, HIntentList parameters)
{
    CStopCommandExecutor::countBudgetFromNow();
    // What a stop asks of Wexo only decides whether the stop is allowed: a Wexo that does not answer at
    // once is given up, rather than verified for a minute.
    if (needs.index == CommandIndex::Stop)
        stopWaitingForWexo();
    const bool credentialsHandled = handleWEXOCredentials(needs.index, parameters);
    const int result = prepareAndExecute(needs, parameters);
    return credentialsHandled ? result : RetCode::Failed;
}

int CZQVTOOLSApplication::prepareAndExecute(const CommandNeeds& needs, const HIntentList& parameters)
{
    const bool isUnprepared =
        needs.preparation == Preparation::None
        || (!needs.unpreparedWith.isEmpty() && Parameters::contains(parameters, needs.unpreparedWith));
    if (isUnprepared)
        return executeCommand(needs.index, parameters, /*isQueuedUpdateMode=*/false);
    if (QFile::exists(RECOVERY_FILE) && CGlobal::isZQVQARNServiceRunning()) {
        tellUser("Qarn initialization is in progress, please retry the command later.");
        return RetCode::Failed;
    }
    if (needs.preparation == Preparation::OwnRequests) {
        if (!settingsServe(needs, interface, adapter, tellUser))
            return RetCode::Failed;
        return executeCommand(needs.index, parameters, /*isQueuedUpdateMode=*/false);
    }
    return synchroniseAndExecute(needs, parameters);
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

int CZQVTOOLSApplication::synchroniseAndExecute(const CommandNeeds& needs, const HIntentList& parameters)
{
    restoreProvider(/*automatic=*/false, interface, adapter, zenthraMode);
    migrateProvider(/*automatic=*/false);
    interface.syncFromNAXO(/*toolNamespaces=*/true, /*serverSettings=*/true, /*taskQueue=*/true,
                           /*setOperationRequestor=*/true);
    interface.takeUpRequest();
    // A stop whose state Wexo did not take has left it for the first command that reaches Wexo.
    if (interface.isLoaded(ZQVTOOLS_NS))
        ServiceStateRecord::settle(interface);
    if (needs.needsWexo && tellWexoProblem())
        return RetCode::Failed;
    logOSDetailsAndWexoDetails();
    if (!settingsServe(needs, interface, adapter, tellUser))
        return RetCode::Failed;

    // A kept outcome is the request's own in every update mode, and the mode may refuse each command that
    // would otherwise record it.
    const bool hadKeptOutcome = UnrecordedOutcome::exists();
    const bool isKeptOutcomeRecorded = !hadKeptOutcome || settleInterruptedWork(/*automatic=*/false);
    const UpdateMode mode = detectUpdateMode();
    const bool refused = refuseInUpdateMode(needs, mode);
    if (!refused)
        takeOverRequest(mode);
    if (zenthraMode)
        interface.syncTaskSettingsFromTD();
    if (refused)
        return RetCode::RefusedInUpdateMode;

    const bool isQueuedUpdateMode = mode == UpdateMode::QueueEmpty || interface.isVostrelMode();
    // What acts on the request would act on one whose last outcome Wexo does not hold yet, which the
    // recovery has just said.
    const bool actsOnRequest = needs.isDeployment || needs.settings == SettingsNeed::RequestState;
    const bool isSettled = hadKeptOutcome ? isKeptOutcomeRecorded
                                          : isQueuedUpdateMode || settleInterruptedWork(/*automatic=*/false);
    if (!isSettled && actsOnRequest)
        return RetCode::Failed;
    return executeCommand(needs.index, parameters, isQueuedUpdateMode);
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
    const int result = executor->execute();
    // An executor built to run inside the installation keeps its errors off the console; run by hand, its
    // failure is told here, where the console is.
    if (!isSuccess(result)) {
        for (const QString& error : executor->unshownErrors())
            CGlobal::printOnConsole(error, /*newline=*/true);
    }
    return result;
}
