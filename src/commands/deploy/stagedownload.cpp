// The components that are copied from the image before the inventory.

#include "stagecommandexecutor.h"

#include "global.h"
#include "makerdata.h"
#include "namedtree.h"
#include "stageprivate.h"
#include "textutil.h"

#include <QRegularExpression>

using namespace StagePrivate;

namespace {

const QString NoSpaceMessage = "Insufficient available disk space to copy the components; Staging Failed";

const QStringList EarlierOwnPackagePatterns = {
    "zqvqarn-1.*.linux.x86_64.rpm",
    "qarn-2.0.*.*.linux.x86_64.rpm",
    "qarn-2.1.0.*.linux.x86_64.rpm",
    "qarn-2.2.*.linux.x86_64.rpm",
};

QStringList allPackageFilters(bool debranded)
{
    const QStringList software = {'*' + RpmSuffix};
    return debranded ? software : software + MakerData::firmwarePackages();
}

/// An install set that cannot be staged whole must not pass for staged, or for installed already.
bool isInstallSetOnImage(const QStringList& installSet, const QString& source)
{
    if (!arePlainFileNames(installSet))
        return false;
    for (const QString& name : installSet) {
        if (listEntries(source, {name}).isEmpty()) {
            LOG_ERROR(
                QString("The component %1 of the install set is not in the baseline").arg(oneLine(name)));
            return false;
        }
    }
    return true;
}

HIntentList componentsNamed(const QStringList& fileNames)
{
    HIntentList components;
    for (const QString& fileName : fileNames) {
        components << HSharedPtr::create();
        components.last()->amm(ReportComponent::Name, "");
        components.last()->amm(ReportComponent::FileName, fileName);
    }
    return components;
}

void provideStagingDirectory(const QString& staging)
{
    if (QDir(staging).exists())
        return;
    LOG_INFO("swpackages directory not present in staging directory...creating it");
    if (provideStagingFolder(staging))
        LOG_INFO("swpackages directory successfully created");
}

void copyAllConfigFolders(const QString& source, const QString& staging)
{
    for (const QString& name : listEntries(source, {'*' + ConfigSuffix}, QDir::Dirs)) {
        if (copyConfigFolder(source, staging, name))
            LOG_INFO(QString("Copied config directory %1").arg(oneLine(name)));
        else
            LOG_WARN(QString("Unable to copy config directory %1").arg(oneLine(name)));
    }
}

} // namespace

int CStageCommandExecutor::downloadBeforeInventory(Run& run)
{
    run.directDeploy = naxoInterface.getBool(ZQVTOOLS_SETTINGS_NS, Member::DirectDeploy);
    // The debranded update manager checks the signatures itself.
    const bool verifiedHere = !run.debranded && !m_offlineEnvironment;
    const bool nothingToDiscover = run.discovery && run.discovery->isEmpty();
    if (!run.directDeploy && (!verifiedHere || nothingToDiscover))
        return RetCode::Ok;

    const QStringList discovery = run.discovery.value_or(QStringList());
    bool nothingToStage = false;
    const int result = downloadComponents(run.packageDirectory, run.stagingDirectory, run.components,
                                          discovery, run.directDeploy, run.debranded, nothingToStage);
    const bool downloaded = result == RetCode::Success && !nothingToStage;
    run.holdsUnverifiedFiles = verifiedHere && !nothingToStage;
    const bool rejected = downloaded && verifiedHere && !verifyStagedComponents(run);
    if (!discovery.isEmpty())
        removeDiscoveryFiles(run);

    if (rejected)
        return failComponentVerification();
    return downloaded ? RetCode::Ok : result;
}

bool CStageCommandExecutor::verifyStagedComponents(Run& run)
{
    run.holdsUnverifiedFiles =
        m_securityUtility->verifyComponents(run.stagingDirectory) != CSecurityUtility::Verified;
    return !run.holdsUnverifiedFiles;
}

int CStageCommandExecutor::downloadComponents(const QString& source, const QString& staging,
                                              HIntentList& components, const QStringList& discovery,
                                              bool directDeploy, bool debranded, bool& nothingToStage)
{
    const bool forDiscovery = !directDeploy && !discovery.isEmpty();
    const QStringList filters = directDeploy   ? readInstallSet()
                                : forDiscovery ? discovery
                                               : allPackageFilters(debranded);
    if (directDeploy) {
        if (!isInstallSetOnImage(filters, source))
            return failComponentCopy();
        components << componentsNamed(filters);
    }

    LOG_INFO(QString("dir = :%1").arg(QDir(source).absolutePath()));
    QStringList files = listEntries(source, filters);
    const QStringList exclusions = excludeEarlierOwnPackages(files, directDeploy);
    // The discovery list is only a part of the image, and says nothing about the other packages.
    if (files.isEmpty() && !forDiscovery) {
        LOG_INFO("There are no components in the provided DORLO. Thus moving the state to activated");
        nothingToStage = true;
        return finishAsUpToDate();
    }

    const int result = copyPackages(source, staging, filters, files, exclusions);
    if (result == RetCode::Success && directDeploy && debranded) {
        if (copyCompsigFiles(source, staging, files))
            LOG_INFO("copied the compsig files");
        else
            LOG_ERROR("compsig files copying failed");
    }
    if (result == RetCode::Success)
        copyAllConfigFolders(source, staging);
    logElapsedTime();
    return result;
}

QStringList CStageCommandExecutor::readInstallSet()
{
    QStringList names;
    for (const HSharedPtr& entry : naxoInterface.getHIntentList(ZQVTOOLS_SETTINGS_NS, Member::InstallSet)) {
        const QString name = entry->text(Member::InstallComponent);
        if (entry->hasMember(Member::InstallComponent) && !isOneOfIgnoreCase(name, names))
            names << name;
    }
    return names;
}

/// Takes them out of `files`, and gives them.
QStringList CStageCommandExecutor::excludeEarlierOwnPackages(QStringList& files, bool directDeploy)
{
    QStringList exclusions;
    for (const QString& pattern : EarlierOwnPackagePatterns)
        exclusions << files.filter(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    LOG_INFO(QString("number of components in exclusion list are :%1").arg(exclusions.size()));
    if (exclusions.isEmpty())
        return {};

    LOG_INFO(QString("contents of exclusion list are :%1").arg(exclusions.join(',')));
    if (!directDeploy && naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate))
        naxoInterface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, false);
    LOG_INFO(QString("Component count is %1").arg(files.size()));
    for (const QString& name : exclusions) {
        if (files.removeAll(name) > 0)
            LOG_INFO(QString("Removed component %1 from the install set").arg(oneLine(name)));
    }
    return exclusions;
}

/// RetCode::Success, or the failure that was published.
int CStageCommandExecutor::copyPackages(const QString& source, const QString& staging,
                                        const QStringList& filters, const QStringList& files,
                                        const QStringList& exclusions)
{
    provideStagingDirectory(staging);
    if (!checkFreeSpaceComp(source, files, staging))
        return fail(NoSpaceMessage, RetCode::InsufficientDiskSpace);
    if (CGlobal::copyFolder(source, staging, filters + QStringList{BundleFiles}, /*recursive=*/false,
                            /*ownerExecutable=*/false, /*moveFiles=*/false, exclusions, TimeAllowedMs))
        return RetCode::Success;

    LOG_ERROR("Copying failed");
    if (isTimeUp())
        return fail("Components could not be copied in the alloted time for staging",
                    RetCode::StagingTimeOutOccurred);
    return failComponentCopy();
}

bool CStageCommandExecutor::checkFreeSpaceComp(const QString& source, const QStringList& files,
                                               const QString& destination)
{
    // A package that is a link is never copied, so it takes no room.
    const quint64 size = files.isEmpty() ? 0 : NamedTree::size(source, files, /*recursive=*/false);
    if (hasRoomFor(2 * size, destination))
        return true;
    LOG_INFO(NoSpaceMessage);
    return false;
}

bool CStageCommandExecutor::copyCompsigFiles(const QString& source, const QString& destination,
                                             const QStringList& files)
{
    QStringList patterns = files;
    patterns.replaceInStrings(RpmSuffix, "*.compsig");
    const QStringList signatureFiles = listEntries(source, patterns);
    if (signatureFiles.isEmpty()) {
        LOG_INFO("No components have compsig files");
        return true;
    }

    // One by one, so that a failure does not cost the other packages their signature files.
    bool allCopied = true;
    for (const QString& name : signatureFiles)
        allCopied &= CGlobal::copyFile(source + '/' + name, destination + '/' + name, /*overwrite=*/false);
    return allCopied;
}
