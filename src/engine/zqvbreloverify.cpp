// Whether the staging directory is complete, and whether a deployment has taken effect.

#include "zqvbreloadapter.h"

#include "global.h"
#include "makerdata.h"
#include "membernames.h"
#include "retcode.h"
#include "textutil.h"
#include "zqvbreloprivate.h"

using namespace BreloPrivate;

namespace {

constexpr int VerifyTimeoutMs = inMilliseconds(1h);
const QString RestToolFolder = "rest";

QStringList entriesOf(const QString& directory, const QStringList& nameFilters = {})
{
    return QDir(directory).entryList(nameFilters, QDir::AllEntries | QDir::NoDotAndDotDot);
}

} // namespace

int CZQVBRELOAdapter::verify()
{
    LOG_ADAPTER_ENTRY();
    removeCombinedReports();
    int result =
        runOperation(BreloOperation::Verify, /*bypassTpm=*/true, VerifyTimeoutMs, /*rootDirectory=*/{});

    if (isSuccessfulRun(result)) {
        HIntentList components;
        bool ownComponentFound = false;
        QString ownComponentFile;
        bool noNeedsInstall = false;
        if (readComponentsfromXML(components, ownComponentFound, ownComponentFile, noNeedsInstall,
                                  /*verifyMode=*/true)
            != RetCode::Ok)
            result = RetCode::ManagerGeneralFailure;
        else
            result = noNeedsInstall ? RetCode::Ok : RetCode::ActivationFailed;
    }
    LOG_HEALTH(QString("BRELO return code while verify is : %1").arg(result));
    return result;
}

void CZQVBRELOAdapter::removeCombinedReports() const
{
    for (const QString& name : entriesOf(m_zqvbreloDir, {"*BRELO_Combined_Report*"})) {
        LOG_INFO(QString(" combined report files : %1 ").arg(name));
        const QString path = m_zqvbreloDir + '/' + name;
        if (containsIgnoreCase(name, "xml") || containsIgnoreCase(name, "csv")) {
            const bool removed = CGlobal::deleteFile(path);
            LOG_INFO(removed ? "combinedreport file is removed" : " not able to remove combinedreport");
        } else {
            const bool removed = CGlobal::removeFolder(path);
            LOG_INFO(removed ? "combinedreport folder is removed"
                             : " not able to remove combinedreport folder");
        }
    }
}

int CZQVBRELOAdapter::VerificationFailedCompCheck(bool& noNeedsInstall)
{
    const QStringList storageDrivers = MakerData::storageDriverPackages();
    const bool isAlone = m_needsInstallComponents.size() == 1;
    for (const HSharedPtr& component : qAsConst(m_needsInstallComponents)) {
        const QString fileName = component->text(ReportComponent::FileName);
        const bool isStorageDriver = storageDrivers.contains(fileName);
        if (isAlone && isStorageDriver) {
            LOG_INFO("SATA drivers are present ");
            noNeedsInstall = true;
        } else if (!isAlone && !isStorageDriver) {
            m_pendingInstallFiles << fileName;
            LOG_INFO(QString("names of needs_install field components %1").arg(oneLine(fileName)));
        }
    }
    return RetCode::Failed;
}

bool CZQVBRELOAdapter::compareZQVBRELOFiles() const
{
    LOG_ADAPTER_ENTRY();
    const QStringList present = entriesOf(m_zqvbreloDir) + entriesOf(programDirectory())
                                + entriesOf(m_zqvbreloDir + '/' + RestToolFolder)
                                + entriesOf(programDirectory() + '/' + RestToolFolder);
    for (const QString& name : m_requiredFiles) {
        LOG_INFO(QString("BRELO Files : %1\n").arg(name));
        if (!isOneOfIgnoreCase(name, present))
            return true;
    }
    return false;
}

int CZQVBRELOAdapter::compareComponents(const CZQVToolsSystemInventoryNS& inventory,
                                        const QStringList& exclusions) const
{
    LOG_ADAPTER_ENTRY();
    const HIntentList records = inventory.children(Member::ComponentInventory);
    if (records.isEmpty()) {
        LOG_INFO(NoInventoryMessage);
        return RetCode::Failed;
    }

    LOG_INFO("Getting component names from the system inventory");
    const QStringList present = entriesOf(m_zqvbreloDir);
    for (const HSharedPtr& record : records) {
        const QString name = record->text(Member::ComponentFileName);
        LOG_INFO(QString("component names :%1\n").arg(oneLine(name)));
        if (isOneOfIgnoreCase(name, exclusions)) {
            LOG_INFO("Skipping component since it is present in exclusion list\n");
        } else if (!isOneOfIgnoreCase(name, present)) {
            LOG_INFO("one or more components are missing in staging directory\n");
            return RetCode::Failed;
        }
    }
    LOG_INFO("all the components are present in staging directory\n");
    return RetCode::Ok;
}
