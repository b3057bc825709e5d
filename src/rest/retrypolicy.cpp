#include "retrypolicy.h"

#include "logger.h"
#include "qolt.h"
#include "retcode.h"
#include "waits.h"
#include "wexoaway.h"

bool isWexoAway()
{
    return QOLT::WexoAway().IsAway();
}

bool isNewWhileWexoAway(const char* line)
{
    return QOLT::IsNewWhileAway(line);
}

void stopWaitingForWexo()
{
    QoltStopWaiting();
}

bool isAskedToEnd()
{
    return QoltIsStopWaiting();
}

int retryRequest(const RetryPolicy& policy, const std::function<int()>& attempt,
                 const std::function<bool()>& beforeRepeat)
{
    int result = attempt();
    for (int done = 1; result != RetCode::Ok && done < policy.attempts; ++done) {
        if (isWexoAway() || QoltIsStopWaiting()) {
            LOG_INFO(QString("%1 failed, and is not repeated: Wexo is away").arg(policy.name));
            break;
        }
        if (wasAnswerAlreadyRepeated()) {
            LOG_INFO(
                QString("%1 failed, and is not repeated: Wexo gave the same answer each time it was asked")
                    .arg(policy.name));
            break;
        }
        // Before the pause, so that a failure that asking again cannot mend costs no wait.
        if (beforeRepeat && !beforeRepeat())
            break;
        LOG_WARN(QString("%1 failed; trying again in %2 seconds, attempt %3 of %4")
                     .arg(policy.name, QString::number(policy.pause.count()), QString::number(done + 1),
                          QString::number(policy.attempts)));
        waitUnlessSignalled(policy.pause);
        result = attempt();
    }
    return result;
}
