#include "importconfigcommandexecutor.h"

#include "global.h"
#include "namedpath.h"
#include "textutil.h"

#include <utility>

namespace {

using namespace RequestState;
const QStringList ImportStates = {Idle,      Pending,        StageFailed,           InstallFailed,
                                  Activated, ActivateFailed, InstalledPendingReboot};
const QStringList SelfUpdateImportStates = {Staged, Scheduled, Installing};

/// Far beyond what any server's inventory holds.
constexpr qint64 MostInventoryBytes = 64 * 1024 * 1024;

} // namespace

CImportConfigCommandExecutor::CImportConfigCommandExecutor(bool isAutoMode, bool isSilent,
                                                           CNAXOInterface& naxoInterface,
                                                           HIntentList parameters,
                                                           QSharedPointer<CSetCommandExecutor> set,
                                                           bool importEverything, bool zenthraMode)
    : CConfigFileImporter(isAutoMode, isSilent, naxoInterface, std::move(set)),
      m_parameters(std::move(parameters)),
      m_importEverything(importEverything),
      m_zenthraMode(zenthraMode)
{
}

bool CImportConfigCommandExecutor::isCommandAllowed()
{
    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    const bool isSelfUpdate = naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate);
    if (isOneOfIgnoreCase(state, ImportStates)
        || (isSelfUpdate && isOneOfIgnoreCase(state, SelfUpdateImportStates)))
        return true;

    const QString operationMode = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::OperationMode);
    if (!m_zenthraMode && equalsIgnoreCase(operationMode, OperationMode::Offline))
        return true;
    printRefusal(state);
    return false;
}

int CImportConfigCommandExecutor::execute()
{
    // Unread, the state would pass for one that refuses the import; a bad value is read, to be mended.
    if (!readSettingsToMend()) {
        printError("Unable to read the Qarn settings from Wexo. Nothing was imported");
        return RetCode::Failed;
    }
    if (!isCommandAllowed())
        return RetCode::Failed;

    printInfo("Importing configuration settings");
    const auto inventory = [this]() -> QString {
        if (!m_importEverything && !naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate))
            return {};
        return restoreSystemInventory() ? QString() : QString("the system inventory");
    };
    return importFile(Parameters::value(m_parameters, ParameterName::FileName), isSilent, inventory);
}

bool CImportConfigCommandExecutor::restoreSystemInventory()
{
    LOG_INFO("Importing system inventory content");
    CZQVToolsSystemInventoryNS inventory;
    QString refusal;
    const int read = importSystemInventoryNS(inventory, refusal);
    if (read == RetCode::Ok && naxoInterface.setZQVToolsSystemInventoryNS(inventory) == RetCode::Ok) {
        LOG_INFO("Successfully imported system inventory name space content");
        return true;
    }
    // An export that was no self-update's left none: there is nothing to put back.
    if (read != RetCode::Ok && refusal.isEmpty()) {
        LOG_ERROR("Failed to import system inventory name space content");
        return true;
    }
    printError(
        refusal.isEmpty()
            ? QString("Failed to import system inventory name space content")
            : QString("Failed to import system inventory name space content: %1").arg(oneLine(refusal)));
    return false;
}

int CImportConfigCommandExecutor::importSystemInventoryNS(CHIntent& inventory, QString& refusal)
{
    const QString path = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory) + '/'
                         + EXPORT_SYSTEM_INVENTORY_FILE_NAME;
    // The staging directory is named by Wexo or an imported file: what stands there is read as others name
    // it, so that no link or pipe of theirs leads root to a file of its own, or to a wait without end.
    QByteArray json;
    QString why;
    switch (readNamedFile(path, MostInventoryBytes, json, why)) {
    case NamedRead::Absent:
        LOG_ERROR(QString("File %1 does not exists").arg(oneLine(path)));
        return RetCode::Failed;
    case NamedRead::Refused:
        LOG_ERROR(QString("Failed to read from %1").arg(oneLine(path)));
        refusal = why;
        return RetCode::Failed;
    case NamedRead::Done:
        break;
    }
    const HSharedPtr tree = CHIntent::toHIntentFromJson(QString::fromUtf8(json.constData(), json.size()));
    if (!tree) {
        refusal = QString("Failed to create JSON out of %1").arg(oneLine(path));
        LOG_ERROR(refusal);
        return RetCode::Failed;
    }

    // The type would name the version of Qarn that exported the inventory.
    tree->removeMember(TYPE_TAG);
    tree->removeMember(ODATA_TYPE);
    inventory = *tree;
    return RetCode::Ok;
}
