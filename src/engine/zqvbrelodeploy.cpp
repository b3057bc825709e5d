// The deploy run, its install-details report, and the activation that follows.

#include "zqvbreloadapter.h"

#include "naxointerface.h"
#include "textutil.h"
#include "zqvbreloprivate.h"

#include <QFile>

using namespace BreloPrivate;

namespace {

constexpr int DeployTimeoutMs = inMilliseconds(6h);
constexpr int SpecialModeDeployTimeoutMs = inMilliseconds(1h);

/// The elements of the install-details report. Its flags and its count are named as in SystemInventory.
namespace Details {
const QString NodeReturnCode = "NodeReturnCode";
const QString Results = "ComponentResults";
const QString Component = "Component";
} // namespace Details

bool isRequestor(CNAXOInterface& naxoInterface, const QString& kind)
{
    return equalsIgnoreCase(naxoInterface.getString(ZQVTOOLS_NS, Member::OperationRequestor), kind);
}

HSharedPtr readInstallDetails(const QString& path)
{
    if (!QFile::exists(path)) {
        LOG_INFO(QString("The %1 file does not exists.\n").arg(path));
        return {};
    }
    LOG_INFO(QString("Reading the report xml file %1\n").arg(path));
    HSharedPtr report = CHIntent::toHIntentFromNormalXMLFile(path);
    if (!report)
        LOG_INFO(QString("Error in reading the file %1\n").arg(path));
    return report;
}

/// Not read through the tree, for which a text that is no number is 0: the code of success.
int nodeReturnCodeOf(const CHIntent& report)
{
    bool isNumber = false;
    const int code = report.text(Details::NodeReturnCode).toInt(&isNumber);
    return isNumber ? code : CHIntent::MissingInteger;
}

HIntentList componentResultsOf(const CHIntent& report, const QString& path)
{
    const HSharedPtr section = report.child(Details::Results);
    if (!section) {
        LOG_INFO(QString("ComponentResults section is empty in file %1").arg(path));
        return {};
    }
    HIntentList results = elementsOf(*section, Details::Component);
    if (results.isEmpty())
        LOG_INFO(QString("No components found in %1\n").arg(path));
    return results;
}

bool waitsForActivation(const CHIntent& record)
{
    return isOneOfIgnoreCase(record.text(Member::DeploymentResult),
                             {DeploymentResult::RebootRequired, DeploymentResult::RebootRequiredInWords});
}

} // namespace

int CZQVBRELOAdapter::install()
{
    LOG_ADAPTER_ENTRY();
    const bool isForAppliance = isRequestor(m_naxoInterface, OperationRequestorKind::Tandor);
    const bool bypassTpm =
        m_naxoInterface.getBool(ZQVTOOLS_SETTINGS_NS, Member::TpmByPassFlag) || isForAppliance;
    const int timeoutMs = m_specialMode ? SpecialModeDeployTimeoutMs : DeployTimeoutMs;

    const int result = runOperation(BreloOperation::Deploy, bypassTpm, timeoutMs, /*rootDirectory=*/{});
    LOG_HEALTH(QString("BRELO completed return code : %1").arg(result));
    return result;
}

int CZQVBRELOAdapter::updateDeployResults(CZQVToolsSystemInventoryNS& inventory)
{
    LOG_ADAPTER_ENTRY();
    const QString path = getPathToInstallDetailsXML(m_debranded);
    const HSharedPtr report = readInstallDetails(path);
    if (!report)
        return RetCode::Failed;

    const int exitCode = nodeReturnCodeOf(*report);
    const int result = validateCommandResponse(exitCode);
    replaceMember(inventory, Member::IsInstallerSuccess, report->flag(Member::IsInstallerSuccess));
    replaceMember(inventory, Member::HasOmittedComponents, report->flag(Member::HasOmittedComponents));
    replaceMember(inventory, Member::RebootRequiredAfterDeploy, result == RetCode::ManagerRebootRequired);
    replaceMember(inventory, Member::NodeStatus, convertToNAXONodeStatus(exitCode));
    replaceMember(inventory, Member::ComponentCount, report->integer(Member::ComponentCount));

    const HIntentList results = componentResultsOf(*report, path);
    if (results.isEmpty())
        return result;

    const bool hasStagedRecords = !m_naxoInterface.getBool(ZQVTOOLS_SETTINGS_NS, Member::DirectDeploy)
                                  && !isRequestor(m_naxoInterface, OperationRequestorKind::Sorbane);
    if (hasStagedRecords) {
        updateExistingComponentDetailsList(results, inventory);
        return result;
    }
    // This report does not tell the components' types.
    updateComponentDetailsListFromInstallDetails(results, inventory);
    replaceMember(inventory, Member::HasFailedDependencies, report->flag(Member::HasFailedDependencies));
    replaceMember(inventory, Member::FirmwareComponentCount, 0);
    replaceMember(inventory, Member::SoftwareAndDriverComponentCount, 0);
    return result;
}

int CZQVBRELOAdapter::updateActivationResults(CZQVToolsSystemInventoryNS& inventory, bool activateAll) const
{
    LOG_ADAPTER_ENTRY();
    replaceMember(inventory, Member::NodeStatus, NodeStatus::Success);
    const HIntentList records = inventory.children(Member::ComponentInventory);
    if (records.isEmpty()) {
        LOG_INFO(NoInventoryMessage);
        return RetCode::Failed;
    }
    LOG_INFO("Component Inventory is getting updated after activation\n");

    const bool sparePending = !activateAll && !m_specialMode;
    bool anyActivated = false;
    for (const HSharedPtr& record : records) {
        const bool isPending = m_pendingInstallFiles.contains(record->text(Member::ComponentFileName));
        if (!waitsForActivation(*record) || (sparePending && isPending))
            continue;
        replaceMember(*record, Member::DeploymentResult, DeploymentResult::Success);
        anyActivated = true;
    }
    return sparePending || anyActivated ? RetCode::Ok : RetCode::Failed;
}
