#pragma once

#include "servicecommandexecutor.h"

#include <chrono>

/// STOP: asks the service to stop, waits for it, and records its state. The service is never killed.
class CStopCommandExecutor : public CServiceCommandExecutor
{
public:
    CStopCommandExecutor(bool isAutoMode, bool isSilent, CZQVToolsServiceManagerSharedPtr serviceManager,
                         CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface);

    /// Ok when the service is not running; ServiceStopPending when it will stop only once its operation has
    /// ended, and then records that itself; Refused; or Failed.
    int execute() override;

    /// False while a baseline or a queued task is being staged or installed.
    bool isCommandAllowed() override;

    /// A run begins: a stop that it makes counts its budget from here, its own requests to Wexo included.
    static void countBudgetFromNow();

private:
    /// Empty when there is none.
    QString reasonToRefuse();
    int stop();
    void requestStop();
    /// The service's last status.
    int waitWhileStopIsPending();
    static QString whyNotStopped(int status);
    void recordStop(bool isOnDemand, bool wasStopped);
    /// Of the stop's budget; never negative.
    static std::chrono::milliseconds timeLeft();
};
