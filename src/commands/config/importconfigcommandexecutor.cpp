#include "importconfigcommandexecutor.h"

#include "global.h"
#include "textutil.h"

#include <QFile>

#include <utility>

namespace {

using namespace RequestState;
const QStringList ImportStates = {Idle,      Pending,        StageFailed,           InstallFailed,
                                  Activated, ActivateFailed, InstalledPendingReboot};
const QStringList SelfUpdateImportStates = {Staged, Scheduled, Installing};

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
    const int result = importFile(Parameters::value(m_parameters, ParameterName::FileName), isSilent);
    if (m_importEverything || naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate))
        restoreSystemInventory();
    return result;
}

void CImportConfigCommandExecutor::restoreSystemInventory()
{
    LOG_INFO("Importing system inventory content");
    CZQVToolsSystemInventoryNS inventory;
    if (importSystemInventoryNS(inventory) == RetCode::Ok
        && naxoInterface.setZQVToolsSystemInventoryNS(inventory) == RetCode::Ok)
        LOG_INFO("Successfully imported system inventory name space content");
    else
        LOG_ERROR("Failed to import system inventory name space content");
}

int CImportConfigCommandExecutor::importSystemInventoryNS(CHIntent& inventory)
{
    const QString path = naxoInterface.getString(ZQVTOOLS_NS, Member::StagingDirectory) + '/'
                         + EXPORT_SYSTEM_INVENTORY_FILE_NAME;
    if (!QFile::exists(path)) {
        LOG_ERROR(QString("File %1 does not exists").arg(oneLine(path)));
        return RetCode::Failed;
    }
    QString json;
    if (!CGlobal::readFromFile(json, path)) {
        LOG_ERROR(QString("Failed to read from %1").arg(oneLine(path)));
        return RetCode::Failed;
    }
    const HSharedPtr tree = CHIntent::toHIntentFromJson(json);
    if (!tree) {
        LOG_ERROR(QString("Failed to create JSON out of %1").arg(oneLine(path)));
        return RetCode::Failed;
    }

    // The type would name the version of Qarn that exported the inventory.
    tree->removeMember(TYPE_TAG);
    tree->removeMember(ODATA_TYPE);
    inventory = *tree;
    return RetCode::Ok;
}
