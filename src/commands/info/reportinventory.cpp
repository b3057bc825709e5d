// The report's second block: what the last stage or deploy left in SystemInventory.

#include "report.h"

#include "inventoryvalues.h"
#include "logger.h"
#include "naxointerface.h"
#include "reportformat.h"
#include "textutil.h"

namespace {

/// The label of each missing dependency is this many blanks.
constexpr int DependencyIndent = 30;

/// A copy with every member that a section can show, empty where the component lacks it.
HSharedPtr withAllShownMembers(const CHIntent& component)
{
    // displayMembers skips what a node lacks, so the empty entries made here are what keep a line
    // for each chosen member in the sections by type. The undivided list of a direct deploy does
    // not pass through here, and its missing members get no line.
    const auto copy = HSharedPtr::create();
    for (const QString& member : {Member::ComponentFileName, Member::ComponentName, Member::DeploymentResult,
                                  Member::InstalledVersion, Member::PreviousInstalledVersion,
                                  Member::RebootRequired, Member::VersionInBaseline})
        copy->amm(member, component.text(member));
    return copy;
}

} // namespace

// ---- Reading

bool CZQVToolsReport::readInventoryReport(FormatType view)
{
    // Drops what an earlier read left, so that a staging view cannot show deployment members from
    // before.
    m_inventory.clearHIntent();
    bool hasSummary = false;
    if (view == DeploymentResults) {
        // The results are gathered with |= because each copy has to run. A chain with || would
        // stop at the first member found and leave the rest out of m_inventory.
        hasSummary |= copyInventoryFlag(Member::IsInstallerSuccess);
        hasSummary |= copyInventoryText(Member::NodeStatus);
    }
    hasSummary |= copyInventoryFlag(Member::HasFailedDependencies);
    hasSummary |= copyInventoryFlag(Member::HasOmittedComponents);
    hasSummary |= copyInventoryFlag(Member::RebootRequiredAfterDeploy);
    hasSummary |= copyInventoryCount(Member::ComponentCount);

    // The counts by type and the component list are fetched only for a positive count, and whether
    // they exist does not affect the result.
    if (m_inventory.integer(Member::ComponentCount) > 0) {
        copyInventoryCount(Member::SoftwareAndDriverComponentCount);
        copyInventoryCount(Member::FirmwareComponentCount);
        copyInventoryList(Member::ComponentInventory);
    }
    // Flags are stored as the words that yesOrNo gives, so the test compares words too; comparing
    // with the same function keeps it right if the wording changes.
    if (m_inventory.text(Member::HasFailedDependencies) == ReportFormat::yesOrNo(true))
        copyInventoryList(Member::FailedDependencyComponents);
    return hasSummary;
}

bool CZQVToolsReport::inventoryHas(const QString& member)
{
    if (m_interface.hasMember(ZQVTOOLS_SYSTEM_INVENTORY_NS, member))
        return true;
    LOG_INFO(QString("Field %1 does not exist in %2 namespace").arg(member, ZQVTOOLS_SYSTEM_INVENTORY_NS));
    return false;
}

bool CZQVToolsReport::copyInventoryFlag(const QString& member)
{
    // The order matters: the value is asked for only once the member is known to exist. A missing
    // one is logged and reported as false, and m_inventory gets no entry for it.
    return inventoryHas(member)
           && m_inventory.amm(
               member, ReportFormat::yesOrNo(m_interface.getBool(ZQVTOOLS_SYSTEM_INVENTORY_NS, member)));
}

bool CZQVToolsReport::copyInventoryText(const QString& member)
{
    return inventoryHas(member)
           && m_inventory.amm(member, m_interface.getString(ZQVTOOLS_SYSTEM_INVENTORY_NS, member));
}

bool CZQVToolsReport::copyInventoryCount(const QString& member)
{
    return inventoryHas(member)
           && m_inventory.amm(member, m_interface.getInteger(ZQVTOOLS_SYSTEM_INVENTORY_NS, member));
}

void CZQVToolsReport::copyInventoryList(const QString& member)
{
    if (inventoryHas(member))
        m_inventory.amm(member, m_interface.getHIntentList(ZQVTOOLS_SYSTEM_INVENTORY_NS, member));
}

// ---- Writing

void CZQVToolsReport::displayInventoryReport(FormatType view)
{
    // The heading tells where the data come from, whichever view is shown.
    const bool wasDeployed = m_interface.hasMember(ZQVTOOLS_SYSTEM_INVENTORY_NS, Member::IsInstallerSuccess);
    printReportMessage(wasDeployed ? ReportFormat::inventoryHeading()
                                   : ReportFormat::stagingInventoryHeading());
    // The order of this list is the order of the lines. IsInstallerSuccess and NodeStatus appear
    // only in the deployment view, because readInventoryReport copies them for no other.
    displayMembers(m_inventory,
                   {Member::ComponentCount, Member::HasFailedDependencies, Member::HasOmittedComponents,
                    Member::IsInstallerSuccess, Member::NodeStatus, Member::RebootRequiredAfterDeploy});
    // Without components the summary lines are the whole block; the failed dependencies are left
    // out as well.
    if (m_inventory.integer(Member::ComponentCount) <= 0)
        return;

    // A direct deploy gets one undivided list, without the two counts by type.
    if (!m_interface.getBool(ZQVTOOLS_SETTINGS_NS, Member::DirectDeploy))
        displayComponentsByType(view);
    else if (m_inventory.hasMember(Member::ComponentInventory))
        displayComponentList("Components", m_inventory.children(Member::ComponentInventory), view);
    displayFailedDependencies();
}

void CZQVToolsReport::displayComponentsByType(FormatType view)
{
    displayMembers(m_inventory, {Member::SoftwareAndDriverComponentCount, Member::FirmwareComponentCount});
    if (!m_inventory.hasMember(Member::ComponentInventory))
        return;

    HIntentList softwareAndDrivers;
    HIntentList firmware;
    createTypeList(m_inventory.children(Member::ComponentInventory), softwareAndDrivers, firmware);
    // The recorded count, not the length of the sorted list, decides whether a section is shown.
    if (m_inventory.integer(Member::SoftwareAndDriverComponentCount) > 0)
        displayComponentList("SOFTWARE AND DRIVER COMPONENTS", softwareAndDrivers, view);
    if (m_inventory.integer(Member::FirmwareComponentCount) > 0)
        displayComponentList("FIRMWARE COMPONENTS", firmware, view);
}

void CZQVToolsReport::createTypeList(const HIntentList& components, HIntentList& softwareAndDrivers,
                                     HIntentList& firmware)
{
    for (const HSharedPtr& component : components) {
        const QString type = component->text(Member::ComponentType);
        if (isOneOfIgnoreCase(type, {ComponentType::Software, ComponentType::Driver})) {
            softwareAndDrivers << withAllShownMembers(*component);
        } else if (equalsIgnoreCase(type, ComponentType::Firmware)) {
            firmware << withAllShownMembers(*component);
        } else {
            // Such a component is in neither list, so the log is the only place that names it.
            LOG_INFO(QString("Component %1 is not Software or Driver or Firmware")
                         .arg(oneLine(component->text(Member::ComponentFileName))));
        }
    }
}

void CZQVToolsReport::displayComponentList(const QString& title, const HIntentList& components,
                                           FormatType view)
{
    printReportMessage("\n" + title);
    int number = 0;
    for (const HSharedPtr& component : components) {
        // Built anew for each component, since the baseline version is listed only where it has
        // text. A staged component with one shows file name, name, installed version, baseline
        // version and reboot flag, in that order.
        QStringList members = {Member::ComponentFileName, Member::ComponentName};
        if (view == DeploymentResults)
            members << Member::DeploymentResult << Member::InstalledVersion
                    << Member::PreviousInstalledVersion;
        else
            members << Member::InstalledVersion;
        if (!component->text(Member::VersionInBaseline).isEmpty())
            members << Member::VersionInBaseline;
        members << Member::RebootRequired;

        printReportMessage(ReportFormat::componentHeading(++number));
        displayMembers(*component, members);
    }
}

void CZQVToolsReport::displayFailedDependencies()
{
    // readInventoryReport copies this list only when the flag for failed dependencies reads yes,
    // and an empty list drops the section with its heading.
    const HIntentList components = m_inventory.children(Member::FailedDependencyComponents);
    if (components.isEmpty())
        return;

    printReportMessage("\nFAILED DEPENDENCY COMPONENTS\n");
    int number = 0;
    for (const HSharedPtr& component : components) {
        printReportMessage(QString("Component %1)\n").arg(++number));
        displayMembers(*component,
                       {Member::ComponentFileName, Member::ComponentName, Member::VersionInBaseline});
        if (!component->hasMember(Member::ReasonForFailedDependency))
            continue;
        displayOneLine(Member::ReasonForFailedDependency,
                       "Following components or libraries are not installed on the system");
        // The reason is a comma-separated list: "libA,libB" gives two lines under the sentence
        // above, each with a blank label. Blanks next to a comma are not trimmed by the split, and
        // an empty text still yields one line.
        for (const QString& missing : component->text(Member::ReasonForFailedDependency).split(','))
            displayOneLine(QString(DependencyIndent, ' '), missing);
    }
}

void CZQVToolsReport::displayMembers(const CHIntent& node, const QStringList& members)
{
    for (const QString& member : members) {
        // Presence decides, not content: a member with empty text gets its line, an absent one
        // gets none.
        if (node.hasMember(member))
            displayOneLine(member, node.text(member));
    }
}
