#include "commandexecutorfactory.h"
#include "insertedimage.h"
#include "textutil.h"
#include "unrecordedoutcome.h"
#include "zqvtoolsapplication.h"

#include <QFile>

/// A request that says "Staging", "Installing" or "Activating" while no Qarn works on it is settled before
/// anything reads it or acts on it, so that no report shows work in progress that nobody does. A self-update
/// is left to the deploy-finish of the version that it installs. An image that a stage left inserted is
/// ejected here too, or every later stage would find the virtual media busy.
void CZQVTOOLSApplication::settleInterruptedWork(bool automatic)
{
    if (!interface.areSettingsReadable() || QFile::exists(RECOVERY_FILE)
        || interface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate)
        || equalsIgnoreCase(interface.getString(ZQVTOOLS_NS, Member::SelfUpdateStatus),
                            SelfUpdateStatus::InProgress))
        return;
    const QString state = interface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    if (!isOneOfIgnoreCase(state, {RequestState::Staging, RequestState::Installing})
        && !UnrecordedOutcome::exists() && !InsertedImage::isRecorded())
        return;

    const CCommandExecutorFactory factory(adapter, interface, automatic, zenthraMode, /*isSilent=*/false,
                                          /*isQueuedUpdateMode=*/false);
    CommandExecutorPtr executor;
    if (factory.create(CommandIndex::Recover, {}, executor))
        executor->execute();
}
