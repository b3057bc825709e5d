#include "commandexecutorfactory.h"
#include "insertedimage.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "worklock.h"
#include "zqvtoolsapplication.h"

#include <QFile>

/// A request that says "Staging", "Installing" or "Activating" while no Qarn works on it is settled before
/// anything reads it or acts on it, so that no report shows work in progress that nobody does. A self-update
/// is left to the deploy-finish of the version that it installs. An image that a stage left inserted is
/// ejected here too, or every later stage would find the virtual media busy.
bool CZQVTOOLSApplication::settleInterruptedWork(bool automatic)
{
    if (!interface.areSettingsReadable() || QFile::exists(RECOVERY_FILE)
        || interface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate)
        || equalsIgnoreCase(interface.getString(ZQVTOOLS_NS, Member::SelfUpdateStatus),
                            SelfUpdateStatus::InProgress))
        return true;
    const QString state = interface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (!isOneOfIgnoreCase(state, {RequestState::Staging, RequestState::Installing})
        && !UnrecordedOutcome::exists() && !InsertedImage::isRecorded())
        return true;

    const CCommandExecutorFactory factory(adapter, interface, automatic, zenthraMode, /*isSilent=*/false,
                                          /*isQueuedUpdateMode=*/false);
    CommandExecutorPtr executor;
    if (factory.create(CommandIndex::Recover, {}, executor))
        executor->execute();
    // The record stays only while the outcome that it holds is still to be written. An update manager that a
    // killed Qarn started holds the lock until it ends, and the command then says so itself.
    return !UnrecordedOutcome::exists() || CWorkLock::isHeldByAnyone()
           || !isOneOfIgnoreCase(interface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus),
                                 {RequestState::Staging, RequestState::Installing, RequestState::Activating});
}
