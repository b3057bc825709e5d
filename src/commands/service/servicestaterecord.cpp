#include "servicestaterecord.h"

#include "logger.h"
#include "membernames.h"
#include "membervalues.h"
#include "naxointerface.h"
#include "textutil.h"
#include "workrecord.h"

namespace {

const WorkRecord Record("unrecorded-service-state", 1);

bool isKeptState(const QString& state)
{
    return state == ServiceState::Stopped || state == ServiceState::Disabled;
}

bool writeToWexo(CNAXOInterface& naxoInterface, const QString& state)
{
    return naxoInterface.setString(ZQVTOOLS_NS, Member::ServiceState, state) == RetCode::Ok;
}

} // namespace

bool ServiceStateRecord::write(CNAXOInterface& naxoInterface, const QString& state)
{
    // The service runs again: what an earlier stop kept is no longer so.
    if (state == ServiceState::Running)
        Record.clear();
    if (writeToWexo(naxoInterface, state)) {
        Record.clear();
        return true;
    }
    // Running is written again at the service's next run; the failed request has been logged.
    if (!isKeptState(state))
        return false;
    if (Record.write({state}))
        LOG_ERROR(QString("Unable to record the service state %1 in Wexo; Qarn keeps it in %2, and the next "
                          "command that reaches Wexo records it")
                      .arg(state, Record.path()));
    else
        LOG_ERROR(QString("Unable to record the service state %1 in Wexo, nor to keep it in %2")
                      .arg(state, Record.path()));
    return false;
}

void ServiceStateRecord::settle(CNAXOInterface& naxoInterface)
{
    // A record that Qarn did not write is none; read() has logged and removed it.
    const QStringList lines = Record.read();
    if (lines.isEmpty())
        return;
    const QString state = lines.first();
    if (!isKeptState(state)) {
        LOG_WARN(QString("%1 holds no service state that Qarn keeps; Qarn does not act on it and removes it")
                     .arg(Record.path()));
        Record.clear();
        return;
    }
    if (!writeToWexo(naxoInterface, state)) {
        LOG_WARN(QString("Unable to record the kept service state %1 in Wexo; the next command tries again")
                     .arg(state));
        return;
    }
    Record.clear();
    LOG_INFO(QString("Recorded the service state %1 in Wexo, which an earlier stop could not").arg(state));
}

bool ServiceStateRecord::isKept()
{
    return Record.exists();
}

void ServiceStateRecord::forget()
{
    Record.clear();
}
