#include "zqvtoolsapplication.h"

#include "global.h"
#include "logger.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "zqvbreloadapter.h"

namespace {

constexpr int DetailsWidth = 100;
constexpr int FirmwareVersionDecimals = 2;

QString detailsRow(const QString& label, const QString& value)
{
    return QString("|          %1: %2").arg(label, value).leftJustified(DetailsWidth - 1) + "|";
}

/// By Qarn's own script, because a failed operation may have left none in the staging directory.
bool gatherOfflineLogs(const QString& operation, const QString& directory, QString& archive)
{
    return CZQVBRELOAdapter::gatherLogs(operation, /*useStagedScript=*/false, /*moveToLogFolder=*/false,
                                        directory, archive, /*withOwnLogs=*/true,
                                        /*withDebugLogDir=*/CZQVBRELOAdapter::isBRELODebranded(directory));
}

} // namespace

CZQVTOOLSApplication::CZQVTOOLSApplication(int& argc, char** argv, bool zenthraMode, bool yrk10OrHigher)
    : QCoreApplication(argc, argv),
      adapter(applicationDirPath(), zenthraMode, yrk10OrHigher),
      interface(adapter, zenthraMode),
      zenthraMode(zenthraMode),
      yrk10OrHigher(yrk10OrHigher),
      argc(argc),
      argv(argv)
{
    CGlobal::g_qarnBinDir.setPath(applicationDirPath());
    interface.setLogGatherer(gatherOfflineLogs);
}

void CZQVTOOLSApplication::logOSDetailsAndWexoDetails()
{
    QString rows;

    int generation = 0;
    float firmwareVersion = 0;
    if (adapter.getWexoFirmwareVersion(generation, firmwareVersion) == RetCode::Ok) {
        rows += detailsRow("WEXO Type", QString("Wexo%1").arg(generation));
        rows +=
            detailsRow("Firmware Version", QString::number(firmwareVersion, 'f', FirmwareVersionDecimals));
    }

    QString osName;
    QString osVersion;
    if (CGlobal::getOSDetails(osName, osVersion))
        rows += detailsRow("OS Name", osName) + detailsRow("OS Version", osVersion);

    const QString rule(DetailsWidth, '-');
    if (!rows.isEmpty())
        LOG_HEALTH("OS and Wexo details:\n" + rule + "\n" + rows + rule);
}

UpdateMode CZQVTOOLSApplication::detectUpdateMode()
{
    const UpdateMode mode = interface.checkUpdateMode();
    // An undetermined mode while Wexo is away only says again that it is.
    if (mode != UpdateMode::Undetermined || isNewWhileWexoAway("detected update mode"))
        LOG_INFO(QString("Mode of update is detected as %1.").arg(mode));
    return mode;
}

int CZQVTOOLSApplication::takeOverQueuedRequest(UpdateMode mode)
{
    const int result = interface.syncOStoZQVTools(/*queuedMode=*/true);

    // Read after the copy, which may have changed it.
    const QString requestor = interface.getString(ZQVTOOLS_NS, Member::OperationRequestor);
    if (mode == UpdateMode::QueuedPending
        && equalsIgnoreCase(requestor, OperationRequestorKind::OSAdministrator))
        interface.clearNonVostrelMode();
    return result;
}
