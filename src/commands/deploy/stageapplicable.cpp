// Making the staging directory hold the components that the inventory found applicable.

#include "stagecommandexecutor.h"

#include "global.h"
#include "stageprivate.h"
#include "textutil.h"

#include <algorithm>

using namespace StagePrivate;

namespace {

const QStringList ComponentEntries = {'*' + RpmSuffix, '*' + FirmwareSuffix, "*.compsig", '*' + ConfigSuffix};

/// How the names of a package, of its signature files and of its configuration folder all begin.
QString stemOf(QString fileName)
{
    // Every other kind of package has an ending as long as an RPM's.
    fileName.chop(fileName.endsWith(FirmwareSuffix, Qt::CaseInsensitive) ? FirmwareSuffix.size()
                                                                         : RpmSuffix.size());
    return fileName;
}

bool belongsToOneOf(const QString& entry, const QStringList& packages)
{
    return std::any_of(packages.begin(), packages.end(), [&entry](const QString& package) {
        return entry.startsWith(stemOf(package), Qt::CaseInsensitive);
    });
}

bool removeEntry(const QString& path)
{
    if (QFileInfo(path).isDir()) {
        if (CGlobal::removeFolder(path))
            return true;
        LOG_INFO(QString("Unable to delete folder %1").arg(oneLine(path)));
        return false;
    }
    if (CGlobal::deleteFile(path))
        return true;
    LOG_INFO(QString("Unable to delete component %1").arg(oneLine(path)));
    return false;
}

void copyConfigFolderOf(QString fileName, const QString& staging, const QString& source)
{
    const QString name = fileName.remove(RpmSuffix, Qt::CaseInsensitive) + ConfigSuffix;
    if (!QDir(source + '/' + name).exists())
        return;
    if (copyConfigFolder(source, staging, name))
        LOG_INFO(QString("Copied config directory %1\n").arg(oneLine(name)));
    else
        LOG_WARN(QString("Unable to copy config directory %1\n").arg(oneLine(name)));
}

bool copyBundleFile(const QString& staging, const QString& source)
{
    const QString name = listEntries(source, {BundleFiles}).value(0, BundleFiles);
    if (!CGlobal::copyFile(source + '/' + name, staging + '/' + name, /*overwrite=*/true)) {
        LOG_ERROR(
            QString("Could not copy the %1 file from swpackages to staging directory").arg(oneLine(name)));
        return false;
    }
    LOG_INFO(QString("Successfully copied %1 file from swpackages to staging directory").arg(oneLine(name)));
    return true;
}

} // namespace

int CStageCommandExecutor::placeApplicableComponents(Run& run)
{
    run.holdsUnverifiedFiles = run.discovery.has_value();
    if (!run.directDeploy) {
        LOG_INFO(
            QString("stagingDirectory=%1 isoMapDrive=%2").arg(oneLine(run.stagingDirectory), run.sourcePath));
        if (!run.discovery && !run.debranded) {
            if (removeInApplicableComponents(run.stagingDirectory, run.components) != RetCode::Ok)
                LOG_INFO("Failed to delete inapplicable components");
        } else if (copyApplicableComponents(run.components, run.stagingDirectory, run.sourcePath,
                                            run.ownPackage)
                   != RetCode::Ok) {
            return failComponentCopy();
        }
    }

    if (run.discovery && !verifyStagedComponents(run))
        return failComponentVerification();
    return RetCode::Ok;
}

int CStageCommandExecutor::copyApplicableComponents(const HIntentList& components, const QString& staging,
                                                    const QString& source, const QString& ownPackage)
{
    if (!checkFreeSpaceZqvbreloComp(source, components, staging))
        return RetCode::Failed;

    const bool packagesCopied =
        std::all_of(components.begin(), components.end(), [&](const HSharedPtr& component) {
            const QString fileName = component->text(ReportComponent::FileName);
            if (CZQVBRELOAdapter::isEarlierOwnPackage(fileName)) {
                LOG_INFO(QString("\tSkipping QARN component[%1] to block rewrite/downgrade ")
                             .arg(oneLine(fileName)));
                return true;
            }
            if (QString name, version; equalsIgnoreCase(fileName.trimmed(), ownPackage.trimmed()))
                getCompNameAndVersion(source + '/' + fileName, name, version);
            return copyComponent(*component, staging, source);
        });
    return copyBundleFile(staging, source) && packagesCopied ? RetCode::Ok : RetCode::FileCopyError;
}

bool CStageCommandExecutor::copyComponent(const CHIntent& component, const QString& staging,
                                          const QString& source)
{
    const QString fileName = component.text(ReportComponent::FileName);
    const QString shown = oneLine(fileName);
    const QString name = oneLine(component.text(ReportComponent::Name));

    LOG_INFO(QString("\tCopying %1 from %2 to %3 ").arg(shown, oneLine(source), oneLine(staging)));
    if (!CGlobal::copyFile(source + '/' + fileName, staging + '/' + fileName, /*overwrite=*/false)) {
        printError(name.isEmpty() ? QString("Staging failed %1\n").arg(shown)
                                  : QString("Staging failed %1 : %2").arg(shown, name));
        return false;
    }
    printInfo(name.isEmpty() ? QString("Staging %1").arg(shown)
                             : QString("Staging %1 : %2").arg(shown, name));
    LOG_INFO("successful\n");

    if (copyCompsigFiles(source, staging, {fileName}))
        LOG_INFO("Compsig file is copied successfully");
    else
        LOG_WARN("Copy of compsig file failed");
    copyConfigFolderOf(fileName, staging, source);
    return true;
}

int CStageCommandExecutor::removeInApplicableComponents(const QString& staging, const HIntentList& components)
{
    if (components.isEmpty())
        return RetCode::Failed;

    const QStringList packages = fileNamesOf(components);
    bool anyRemoved = false;
    for (const QString& entry : listEntries(staging, ComponentEntries, QDir::Files | QDir::Dirs)) {
        if (!belongsToOneOf(entry, packages) && !isOneOfIgnoreCase(entry, ManagerSignatureFiles))
            anyRemoved |= removeEntry(QDir(staging).absoluteFilePath(entry));
    }
    return anyRemoved ? RetCode::Ok : RetCode::Failed;
}

bool CStageCommandExecutor::checkFreeSpaceZqvbreloComp(const QString& source, const HIntentList& components,
                                                       const QString& destination)
{
    return checkFreeSpaceComp(source, fileNamesOf(components), destination);
}

bool CStageCommandExecutor::getCompNameAndVersion(const QString&, QString&, QString&)
{
    LOG_INFO("Entered getCompNameAndVersion");
    return false;
}
