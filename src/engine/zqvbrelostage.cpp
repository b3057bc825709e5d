// The stage run, and the combined report that every dry run leaves.

#include "zqvbreloadapter.h"

#include "constants.h"
#include "global.h"
#include "makerdata.h"
#include "membernames.h"
#include "namedpath.h"
#include "retcode.h"
#include "textutil.h"
#include "zqvbreloprivate.h"

#include <QRegularExpression>

#include <algorithm>

using namespace BreloPrivate;

namespace {

/// The elements of the combined report, beside those of ReportComponent.
namespace Report {
const QString UpdatesToApply = "updatetobeappliedreport";
const QString Inventory = "inventoryreport";
const QString FailedDependencies = "faileddependencyreport";
const QString System = "system";
const QString NeedsInstall = "needs_install";
const QString Component = "component";
const QString HasFailedDependencies = "has_failed_dependencies";
const QString HasOmittedComponents = "has_omitted_components";
const QString ReasonList = "failed_dependencies_list";
const QString Reason = "failed_dependency";
} // namespace Report

const QStringList EarlierOwnPackagePatterns = {
    "(^zqvqarn)-1.[0-8].*.linux.x86_64.rpm",
    "(^qarn)-[1-2].[0-1].*.linux.x86_64.rpm",
    "(^qarn)-2.2.*.linux.x86_64.rpm",
};

bool isOwnComponent(const HSharedPtr& component)
{
    return containsIgnoreCase(component->text(ReportComponent::Name), ZQVQARNNAME);
}

/// The report tells the components' types in its inventory section.
void copyComponentTypes(const CHIntent& report, const HIntentList& components)
{
    const HSharedPtr inventory = report.child(Report::Inventory);
    if (!inventory) {
        LOG_INFO("There are no components in inventory report");
        return;
    }
    QHash<QString, QString> typeOfFile;
    for (const HSharedPtr& entry : elementsOf(*inventory, Report::Component)) {
        if (entry->hasMember(ReportComponent::FileName) && entry->hasMember(ReportComponent::Type))
            typeOfFile.insert(entry->text(ReportComponent::FileName), entry->text(ReportComponent::Type));
    }
    for (const HSharedPtr& component : components) {
        if (const QString file = component->text(ReportComponent::FileName); typeOfFile.contains(file))
            replaceMember(*component, ReportComponent::Type, typeOfFile.value(file));
    }
}

void findOwnComponent(const HIntentList& components, bool& found, QString& fileName)
{
    const auto own = std::find_if(components.begin(), components.end(), isOwnComponent);
    if (found || own == components.end())
        return;
    found = true;
    fileName = (*own)->text(ReportComponent::FileName);
}

/// A component may have several, and a signature failure must not be lost among them.
QStringList failureReasonsOf(const CHIntent& component)
{
    const HSharedPtr list = component.child(Report::ReasonList);
    if (!list)
        return {};
    const QStringList several = list->texts(Report::Reason);
    return several.isEmpty() ? QStringList{list->text(Report::Reason)} : several;
}

HSharedPtr failedDependencyRecord(const CHIntent& component, const QStringList& reasons)
{
    auto record = HSharedPtr::create();
    record->amm(Member::ComponentFileName, component.text(ReportComponent::FileName));
    record->amm(Member::ComponentName, component.text(ReportComponent::Name));
    record->amm(Member::VersionInBaseline, component.text(ReportComponent::Version));
    record->amm(Member::ReasonForFailedDependency, reasons.join("; "));
    return record;
}

HSharedPtr parseReport(const QString& path)
{
    if (!QFile::exists(path)) {
        LOG_INFO("The combined report xml file does not exist");
        return {};
    }
    LOG_INFO(QString("Reading the report xml file %1").arg(path));
    HSharedPtr report = CHIntent::toHIntentFromNormalXMLFile(path);
    if (!report)
        LOG_INFO(QString("Error in reading the mapping file %1").arg(path));
    return report;
}

} // namespace

int CZQVBRELOAdapter::stage(HIntentList& components, bool& ownComponentFound, QString& ownComponentFile,
                            int timeoutMs)
{
    LOG_ADAPTER_ENTRY();
    int result = runOperation(BreloOperation::Stage, /*bypassTpm=*/true, timeoutMs, m_sourcePath);

    bool noNeedsInstall = false;
    if (isSuccessfulRun(result)
        && readComponentsfromXML(components, ownComponentFound, ownComponentFile, noNeedsInstall,
                                 /*verifyMode=*/false)
               != RetCode::Ok)
        result = RetCode::ManagerGeneralFailure;

    LOG_HEALTH(QString("BRELO return code while stage is : %1").arg(result));
    return result;
}

QString CZQVBRELOAdapter::findCombinedReport() const
{
    const QString pattern = m_debranded ? "BRELO_Combined_Report*.xml" : "ZQVBRELO_Combined_Report*.xml";
    QFileInfoList reports = QDir(m_zqvbreloDir).entryInfoList({pattern}, QDir::Files);
    if (reports.isEmpty() && m_specialMode) {
        LOG_INFO("The combined report xml file was not found in default path checking in "
                 "/tmp/ZQVBRELO/localhost path as well");
        // Anyone may make that folder in /tmp before the update manager does: a report there is read only
        // when no other user could have put it there.
        QString refusal;
        const CNamedFolder shared =
            openNamedFolder(ZQVBRELO_TEMP_LOCATION_LINUX, /*createMissing=*/false, refusal);
        if (shared.isOpen() && !shared.isShared())
            reports = QDir(ZQVBRELO_TEMP_LOCATION_LINUX).entryInfoList({pattern}, QDir::Files);
        else
            LOG_WARN(QString("No combined report is read from %1: %2")
                         .arg(ZQVBRELO_TEMP_LOCATION_LINUX,
                              shared.isOpen() ? "it is open to all" : oneLine(refusal)));
    }

    if (reports.size() == 1)
        return reports.first().absoluteFilePath();
    if (reports.isEmpty())
        LOG_INFO(QString("The combined report xml file does not exists in %1\n").arg(m_zqvbreloDir));
    else
        LOG_ERROR("There are multiple reports found, Staging will fail.");
    return {};
}

int CZQVBRELOAdapter::readComponentsfromXML(HIntentList& components, bool& ownComponentFound,
                                            QString& ownComponentFile, bool& noNeedsInstall, bool verifyMode)
{
    components.clear();
    const QString path = findCombinedReport();
    const HSharedPtr report = path.isEmpty() ? HSharedPtr() : parseReport(path);
    if (!report)
        return RetCode::Failed;

    const HSharedPtr needsInstall =
        report->getTreePathHIntent({Report::UpdatesToApply, Report::System, Report::NeedsInstall});
    noNeedsInstall = !needsInstall;
    if (needsInstall) {
        m_needsInstallComponents = elementsOf(*needsInstall, Report::Component);
        removeQARNComponents(m_needsInstallComponents);
        components = m_needsInstallComponents;
    }

    if (!needsInstall) {
        LOG_INFO("needs to install components is empty in the combined report");
    } else if (components.isEmpty()) {
        LOG_INFO("There are no needs install components in the combined report");
    } else if (verifyMode) {
        VerificationFailedCompCheck(noNeedsInstall);
    } else {
        copyComponentTypes(*report, components);
        findOwnComponent(components, ownComponentFound, ownComponentFile);
    }

    readFailedDependencies(*report, path);
    return RetCode::Ok;
}

void CZQVBRELOAdapter::readFailedDependencies(const CHIntent& report, const QString& reportPath)
{
    if (const HSharedPtr summary = report.getTreePathHIntent({Report::UpdatesToApply, Report::System})) {
        m_hasFailedDependencies = summary->flag(Report::HasFailedDependencies);
        m_hasOmittedComponents = summary->flag(Report::HasOmittedComponents);
    } else {
        LOG_INFO(QString("The content inside %1 tag is empty").arg(Report::System));
    }
    if (!m_hasFailedDependencies)
        return;

    const HSharedPtr failures = report.getTreePathHIntent({Report::FailedDependencies, Report::System});
    if (!failures) {
        LOG_INFO(
            QString("Failed to read failed dependency components from report xml file %1").arg(reportPath));
        return;
    }
    const HIntentList components = elementsOf(*failures, Report::Component);
    LOG_INFO(QString("Reading %1 number of failed dependency components").arg(components.size()));

    const QString signatureFailure = "Signature validation failed on this component.Please download it from "
                                     + MakerData::webDomain() + " again";
    for (const HSharedPtr& component : components) {
        const QStringList reasons = failureReasonsOf(*component);
        const HSharedPtr record = failedDependencyRecord(*component, reasons);
        m_failedDependencyComponents << record;
        if (isOneOfIgnoreCase(signatureFailure, reasons))
            m_signatureFailedComponents << record;
    }
}

bool CZQVBRELOAdapter::isEarlierOwnPackage(const QString& fileName)
{
    const auto matches = [&fileName](const QString& pattern) {
        return fileName.contains(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    };
    return isOneOfIgnoreCase(fileName, MakerData::earlierOwnPackages())
           || std::any_of(EarlierOwnPackagePatterns.begin(), EarlierOwnPackagePatterns.end(), matches);
}

void CZQVBRELOAdapter::removeQARNComponents(HIntentList& components) const
{
    for (auto component = components.begin(); component != components.end();) {
        const QString fileName = (*component)->text(ReportComponent::FileName);
        if (isEarlierOwnPackage(fileName)) {
            LOG_INFO(QString("Removing QARN component[%1] from installset to block rewrite/downgrade ")
                         .arg(fileName));
            component = components.erase(component);
            continue;
        }
        if (isOwnComponent(*component)
            && CGlobal::isQARNSameVersion((*component)->text(ReportComponent::Version))
            && !CGlobal::isQARNRewriteRequested(m_sourcePath + '/' + fileName)) {
            LOG_INFO(QString("\tSkipping QARN component[%1] to block rewrite to lower build number")
                         .arg(fileName));
            components.erase(component);
            return;
        }
        ++component;
    }
}
