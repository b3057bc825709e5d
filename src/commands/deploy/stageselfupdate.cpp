// Whether the baseline carries a newer Qarn, and the record of that for the deployment.

#include "stagecommandexecutor.h"

#include "global.h"
#include "stageprivate.h"
#include "textutil.h"

#include <tuple>

using namespace StagePrivate;

bool CStageCommandExecutor::isHigherVersion(const QString& version)
{
    const QStringList fields = version.split('.');
    const int major = fields.value(0).toInt();
    const int minor = fields.value(1).toInt();
    const int patch = fields.value(2).section('-', 0, 0).toInt();
    LOG_INFO(QString("major = %1 minor=%2 submajor=%3 ").arg(major).arg(minor).arg(patch));
    return std::tie(major, minor, patch)
           > std::tie(QarnVersion::Major, QarnVersion::Minor, QarnVersion::Patch);
}

bool CStageCommandExecutor::isSelfUpdateAllowed(const QString& folder, const QString& fileName,
                                                bool& isOwnPackage)
{
    // "qarn-2.3.7-12.linux.x86_64.rpm"
    const QString name = fileName.toLower();
    if (!name.contains(ZQVQARNNAME))
        return false;
    isOwnPackage = true;

    const QString version = name.section(ZQVQARNNAME + '-', 1, 1).section(".linux", 0, 0);
    const bool isNewer = isHigherVersion(version)
                         || (CGlobal::isQARNSameVersion(version)
                             && CGlobal::isQARNRewriteRequested(QDir(folder).absoluteFilePath(fileName)));
    if (isNewer)
        LOG_INFO(QString("Available QARN component is %1").arg(oneLine(name)));
    return isNewer;
}

bool CStageCommandExecutor::getSelfUpdateDetails(const HIntentList& components, const QString& folder,
                                                 QString& fileName)
{
    LOG_INFO("Entered getSelfUpdateDetails");
    for (const QString& name : fileNamesOf(components)) {
        bool isOwnPackage = false;
        const bool allowed = isSelfUpdateAllowed(folder, name, isOwnPackage);
        if (isOwnPackage) {
            fileName = name;
            return allowed;
        }
    }
    return false;
}

/// A direct deploy takes no inventory, so its request says whether it is a self-update. One that would not
/// bring a newer Qarn is cancelled.
int CStageCommandExecutor::checkRequestedSelfUpdate(Run& run)
{
    run.isSelfUpdate = naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate);
    run.ownPackage = naxoInterface.getString(ZQVTOOLS_NS, Member::QARNCompName);
    LOG_INFO(
        QString("ISSELFUPDATE=%1 QARNCOMPNAME=%2").arg(QString::number(run.isSelfUpdate), run.ownPackage));
    if (!run.isSelfUpdate)
        return RetCode::Ok;

    if (run.ownPackage.isEmpty()) {
        run.isSelfUpdate = getSelfUpdateDetails(run.components, run.stagingDirectory, run.ownPackage);
        if (!run.isSelfUpdate)
            LOG_INFO("Unable to find the higher version of qarn component in the staging directory\n");
    } else if (arePlainFileNames({run.ownPackage})) {
        bool isOwnPackage = false;
        run.isSelfUpdate = isSelfUpdateAllowed(run.stagingDirectory, run.ownPackage, isOwnPackage);
    } else {
        return failComponentCopy();
    }
    if (run.isSelfUpdate)
        return RetCode::Ok;

    naxoInterface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, false);
    if (!run.ownPackage.isEmpty() && !CGlobal::deleteFile(run.stagingDirectory + '/' + run.ownPackage))
        LOG_INFO(QString("Unable to delete QARN component %1").arg(run.ownPackage));
    return RetCode::Ok;
}

void CStageCommandExecutor::recordSelfUpdate(const Run& run)
{
    if (!run.directDeploy)
        naxoInterface.setBool(ZQVTOOLS_NS, Member::IsSelfUpdate, run.isSelfUpdate);
    if (run.isSelfUpdate) {
        naxoInterface.setString(ZQVTOOLS_NS, Member::QARNCompName, run.ownPackage);
        naxoInterface.setString(ZQVTOOLS_NS, Member::SelfUpdateStatus, SelfUpdateStatus::Pending);
    }
}
