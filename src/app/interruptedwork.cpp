#include "commandexecutorfactory.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "zqvtoolsapplication.h"

/// A request that says "Staging" or "Installing" while no Qarn works on it is settled before anything reads
/// it or acts on it, so that no report shows work in progress that nobody does.
void CZQVTOOLSApplication::settleInterruptedWork(bool automatic)
{
    if (!interface.areSettingsReadable())
        return;
    const QString state = interface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (!isOneOfIgnoreCase(state, {RequestState::Staging, RequestState::Installing})
        && UnrecordedOutcome::read() == UnrecordedOutcome::Kind::None)
        return;

    const CCommandExecutorFactory factory(adapter, interface, automatic, zenthraMode, /*isSilent=*/false,
                                          /*isQueuedUpdateMode=*/false);
    CommandExecutorPtr executor;
    if (factory.create(CommandIndex::Recover, {}, executor))
        executor->execute();
}
