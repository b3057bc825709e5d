#include "registercommandexecutor.h"

#include "logger.h"
#include "stagingfolder.h"
#include "textutil.h"
#include "waits.h"

#include <QDir>

#include <utility>

namespace {
constexpr auto InstallTime = 5s;
}

CRegisterCommandExecutor::CRegisterCommandExecutor(bool isAutoMode, bool isSilent,
                                                   CZQVToolsServiceManagerSharedPtr serviceManager,
                                                   CommandExecutorPtr start, QString executablePath,
                                                   CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface,
                                                   bool inAnyMode, bool withoutStart)
    : CServiceCommandExecutor(isAutoMode, isSilent, std::move(serviceManager), naxoAdapter, naxoInterface),
      m_start(std::move(start)),
      m_executablePath(std::move(executablePath)),
      m_inAnyMode(inAnyMode),
      m_withoutStart(withoutStart)
{
}

bool CRegisterCommandExecutor::isCommandAllowed()
{
    if (!isWexoUsable)
        return true;
    const QString state = requestState();
    if (!isOneOfIgnoreCase(state, RequestState::UnderWay) || isInstallingSelfUpdate())
        return true;
    printInfo(QString("Current deploy status is %1. Register command is not allowed").arg(oneLine(state)));
    return false;
}

int CRegisterCommandExecutor::execute()
{
    checkWexo();
    if (!isCommandAllowed())
        return RetCode::Refused;
    LOG_INFO(QString("Wexo Accessibility = %1").arg(isWexoUsable));

    const bool needsService = m_inAnyMode || !isWexoUsable || isInAutomaticMode();
    const int result = needsService ? installAndStart() : RetCode::Ok;
    if (result == RetCode::Ok) {
        announce("Registration successful", "Qarn service is registered successfully");
    } else {
        printError("Registration failed");
        logEvent("Qarn service registration failed");
    }

    if (isWexoUsable)
        createStagingDirectory();
    return result;
}

int CRegisterCommandExecutor::installAndStart()
{
    if (const int result = install(); result != RetCode::Ok || m_withoutStart)
        return result;
    const int result = m_start->execute();
    LOG_INFO(QString("start command retCode is = %1").arg(result));
    return result;
}

int CRegisterCommandExecutor::install()
{
    const int status = serviceManager->getServiceStatus();
    if (status == RetCode::ServiceRunning || status == RetCode::ServiceStopped) {
        printInfo("Service already registered");
        return RetCode::Ok;
    }
    const int result = serviceManager->installService(m_executablePath);
    waitFor(InstallTime);
    LOG_INFO(QString("installService status is = %1").arg(result));
    return result;
}

void CRegisterCommandExecutor::createStagingDirectory()
{
    const QString directory = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory);
    if (QString problem; !directory.isEmpty()
                         && !CStagingFolder::provide(directory, /*withParents=*/true,
                                                     CStagingFolder::Adoption::OwnOnly, problem))
        LOG_INFO(QString("Staging directory %1 %2").arg(oneLine(directory), oneLine(problem)));
}
