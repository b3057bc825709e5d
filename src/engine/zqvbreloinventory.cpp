// The records of SystemInventory, as a stage run makes them and as a deployment changes them.

#include "zqvbreloadapter.h"

#include "membernames.h"
#include "retcode.h"
#include "textutil.h"
#include "zqvbreloprivate.h"

using namespace BreloPrivate;

namespace {

/// The elements of one component's result in the install-details report.
namespace Result {
const QString FileName = "ComponentName";
const QString Name = "ComponentDescription";
const QString InstalledVersion = "InstalledVersion";
const QString PreviousVersion = "PreviousVersion";
const QString Code = "ResultCode";
const QString Text = "ComponentReturnCode";
constexpr int CodeForReboot = 1;
} // namespace Result

const QStringList RebootWords = {"Yes", "Required"};

QString versionIn(const CHIntent& node, const QString& member)
{
    const QString version = node.text(member);
    return version.isEmpty() ? VERSION_NOT_INSTALLED : version;
}

HSharedPtr stagedRecord(const CHIntent& component)
{
    auto record = HSharedPtr::create();
    record->amm(Member::ComponentFileName, component.text(ReportComponent::FileName));
    record->amm(Member::ComponentName, component.text(ReportComponent::Name));
    record->amm(Member::ComponentType, component.text(ReportComponent::Type));
    record->amm(Member::VersionInBaseline, component.text(ReportComponent::Version));
    record->amm(Member::InstalledVersion, versionIn(component, ReportComponent::InstalledVersion));
    record->amm(Member::RebootRequired, component.text(ReportComponent::RebootRequired));
    return record;
}

void copyOutcome(const CHIntent& result, CHIntent& record)
{
    replaceMember(record, Member::PreviousInstalledVersion, versionIn(result, Result::PreviousVersion));
    replaceMember(record, Member::InstalledVersion, versionIn(result, Result::InstalledVersion));
    replaceMember(record, Member::DeploymentResult, result.text(Result::Text));
}

HSharedPtr deployedRecord(const CHIntent& result)
{
    auto record = HSharedPtr::create();
    record->amm(Member::ComponentFileName, result.text(Result::FileName));
    record->amm(Member::ComponentName, result.text(Result::Name));
    record->amm(Member::ComponentType, "");
    record->amm(Member::VersionInBaseline, "");
    record->amm(Member::RebootRequired,
                QString(result.integer(Result::Code) == Result::CodeForReboot ? "Yes" : "No"));
    copyOutcome(result, *record);
    return record;
}

} // namespace

int CZQVBRELOAdapter::getInventoryResults(CZQVToolsSystemInventoryNS& inventory) const
{
    LOG_ADAPTER_ENTRY();
    if (m_needsInstallComponents.isEmpty() && !hasSignatureFailures()) {
        replaceMember(inventory, Member::ComponentCount, 0);
        return RetCode::Ok;
    }

    HIntentList records;
    int softwareCount = 0;
    int firmwareCount = 0;
    bool rebootRequired = false;
    modifyListToInventoryNAXOFormat(m_needsInstallComponents, records, softwareCount, firmwareCount,
                                    rebootRequired);

    replaceMember(inventory, Member::HasFailedDependencies, m_hasFailedDependencies);
    replaceMember(inventory, Member::HasOmittedComponents, m_hasOmittedComponents);
    if (!records.isEmpty())
        replaceMember(inventory, Member::NodeStatus, NodeStatus::ReadyToDeploy);
    replaceMember(inventory, Member::RebootRequiredAfterDeploy, rebootRequired);
    replaceMember(inventory, Member::ComponentCount, records.size());
    replaceMember(inventory, Member::SoftwareAndDriverComponentCount, softwareCount);
    replaceMember(inventory, Member::FirmwareComponentCount, firmwareCount);
    replaceMember(inventory, Member::ComponentInventory, records);
    if (m_hasFailedDependencies)
        replaceMember(inventory, Member::FailedDependencyComponents, m_failedDependencyComponents);

    if (!hasSignatureFailures())
        return RetCode::Ok;
    replaceMember(inventory, Member::FailedDependencyVerificationFailedComponents,
                  m_signatureFailedComponents);
    return RetCode::CompSecurityVerficationFailed;
}

bool CZQVBRELOAdapter::modifyListToInventoryNAXOFormat(const HIntentList& components, HIntentList& records,
                                                       int& softwareCount, int& firmwareCount,
                                                       bool& rebootRequired)
{
    softwareCount = 0;
    firmwareCount = 0;
    for (const HSharedPtr& component : components) {
        const QString type = component->text(ReportComponent::Type);
        if (isOneOfIgnoreCase(type, {ComponentType::Software, ComponentType::Driver}))
            ++softwareCount;
        else if (equalsIgnoreCase(type, ComponentType::Firmware))
            ++firmwareCount;
        if (isOneOfIgnoreCase(component->text(ReportComponent::RebootRequired), RebootWords))
            rebootRequired = true;
        records << stagedRecord(*component);
    }
    return true;
}

void CZQVBRELOAdapter::updateComponentDetailsListFromInstallDetails(const HIntentList& results,
                                                                    CZQVToolsSystemInventoryNS& inventory)
{
    HIntentList records;
    for (const HSharedPtr& result : results)
        records << deployedRecord(*result);
    replaceMember(inventory, Member::ComponentInventory, records);
}

int CZQVBRELOAdapter::updateExistingComponentDetailsList(const HIntentList& results,
                                                         CZQVToolsSystemInventoryNS& inventory)
{
    const HIntentList records = inventory.children(Member::ComponentInventory);
    if (records.isEmpty()) {
        LOG_ERROR(NoInventoryMessage);
        return RetCode::Failed;
    }

    QHash<QString, HSharedPtr> resultOfFile;
    for (const HSharedPtr& result : results)
        resultOfFile.insert(result->text(Result::FileName), result);

    for (const HSharedPtr& record : records) {
        if (const HSharedPtr result = resultOfFile.value(record->text(Member::ComponentFileName)))
            copyOutcome(*result, *record);
        else
            replaceMember(*record, Member::DeploymentResult, DeploymentResult::NotSelected);
    }
    return RetCode::Ok;
}
