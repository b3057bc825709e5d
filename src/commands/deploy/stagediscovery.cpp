// The packages that find out by themselves whether they apply, as the baseline database marks them.

#include "stagecommandexecutor.h"

#include "baselinesteps.h"
#include "dbconnection.h"
#include "dbstatement.h"
#include "global.h"
#include "stageprivate.h"
#include "textutil.h"

using namespace StagePrivate;

namespace {

/// The classes of devices whose firmware packages all discover by themselves.
const QStringList DeviceClasses = {"QLOGIC",     "EMULEX", "BROCADE", "NIC",   "INTEL_NIC",
                                   "NETXEN_NIC", "TAPE",   "SEP",     "BPM",   "broadcom",
                                   "sashba",     "lom",    "legacy",  "sactrl"};

const QString IsPackage = "([CComponent].component_file_name_h_STRING like '%.rpm' OR "
                          "[CComponent].component_file_name_h_STRING like '%.vqexe')";

QString keyPathContains(const QString& text)
{
    return "[CSWKey].sw_key_expected_path_h_STRING like '%" + text + "%'";
}

QString selfDiscoveryQuery()
{
    QStringList ofDeviceClass;
    for (const QString& deviceClass : DeviceClasses)
        ofDeviceClass << keyPathContains(':' + deviceClass);
    const QString isDeviceFirmware =
        '(' + keyPathContains("firmware") + " AND (" + ofDeviceClass.join(" OR ") + "))";

    return QString("select %1 where %2 AND %3 AND (%4 OR %5)")
        .arg("DISTINCT [CComponent].component_file_name_h_STRING FROM CComponent,CSWKey",
             "[CComponent].h_id_h_LONGLONG=[CSWKey].attachable_id_h_LONGLONG", IsPackage,
             keyPathContains(":sd:"), isDeviceFirmware);
}

QString knownPackagesQuery()
{
    return "select DISTINCT component_file_name_h_STRING FROM CComponent where " + IsPackage;
}

std::optional<QStringList> queryNames(const DBConnectionPtr& connection, const QString& sql)
{
    const CScopedStatement statement(connection, sql);
    if (!statement) {
        LOG_ERROR("Unable to create query statement.");
        return std::nullopt;
    }

    QStringList names;
    for (statement->execute(); statement->hasRow(); statement->nextRow()) {
        bool ok = false;
        if (const QString name = statement->getText(0, ok); ok && !name.isEmpty())
            names << name;
    }
    if (!statement->isDone()) {
        LOG_ERROR(QString("Unable to execute the statement: %1").arg(sql));
        return std::nullopt;
    }
    return names;
}

void logUnlessDeleted(bool deleted, const QString& what)
{
    if (!deleted)
        LOG_ERROR(QString("Failed to delete %1.").arg(what));
}

} // namespace

int CStageCommandExecutor::getSelfDiscoveryComponentList(QStringList& list, const QString& databaseFile,
                                                         const QString& packagesFolder)
{
    // A connection of its own, so that the pool never leaves Qarn's database.
    const auto connection = DBConnectionPtr::create(databaseFile);
    if (!connection->initDB()) {
        LOG_ERROR("Unable to connect to Database.");
        return RetCode::Failed;
    }
    const auto selfDiscovering = queryNames(connection, selfDiscoveryQuery());
    const auto known = queryNames(connection, knownPackagesQuery());
    if (!selfDiscovering || !known)
        return RetCode::Failed;

    // Going by the folder's listing also keeps out any name of the database that is a path.
    const QStringList packages = listEntries(packagesFolder, {'*' + RpmSuffix, '*' + FirmwareSuffix});
    for (const QString& name : *selfDiscovering) {
        if (packages.contains(name))
            list << name;
    }
    for (const QString& name : packages) {
        if (!known->contains(name))
            list << name;
    }
    return RetCode::Ok;
}

void CStageCommandExecutor::readDiscoveryList(Run& run)
{
    const QString source = run.packageDirectory + '/' + BASELINE_DATABASE_FOLDER;
    if (!QFile::exists(source))
        return;

    if (!provideStagingFolder(run.stagingDirectory)
        || !CGlobal::copyFolder(source, run.stagingDirectory + '/' + BASELINE_DATABASE_FOLDER,
                                {BASELINE_DATABASE_FILE}, /*recursive=*/false, /*ownerExecutable=*/true,
                                /*moveFiles=*/false, /*exclusions=*/{}, TimeAllowedMs)) {
        LOG_ERROR("Copying BaselineDB.pdb file to staging directory failed.");
        return;
    }

    const QString database = baselineDatabaseIn(run.stagingDirectory);
    if (!QFile::exists(database))
        return;
    if (QStringList list;
        getSelfDiscoveryComponentList(list, database, run.packageDirectory) == RetCode::Ok) {
        run.discovery = list;
    } else {
        LOG_INFO("Unable to read self discovery components from BaselineDB.pdb, all components will be "
                 "downloaded.");
    }
}

/// They were copied only to be verified, and those that apply are copied again after the inventory.
/// A direct deploy has no second copy, so there the bundle file and the install set stay.
void CStageCommandExecutor::removeDiscoveryFiles(const Run& run)
{
    const QDir staging(run.stagingDirectory);
    if (const QStringList bundles = listEntries(staging.path(), {BundleFiles});
        !run.directDeploy && !bundles.isEmpty())
        logUnlessDeleted(CGlobal::deleteFile(staging.filePath(bundles.first())), BundleFiles);

    const QString databaseFolder = staging.filePath(BASELINE_DATABASE_FOLDER);
    logUnlessDeleted(CGlobal::removeFolder(databaseFolder), databaseFolder);

    const QStringList installSet = fileNamesOf(run.components);
    for (const QString& name : *run.discovery) {
        if (QDir::match(installSet, name))
            continue;
        logUnlessDeleted(CGlobal::deleteFile(staging.filePath(name)), name);

        const QString stem = name.section('.', 0, 0, QString::SectionSkipEmpty);
        if (const QString config = staging.absoluteFilePath(stem + ConfigSuffix); QDir(config).exists())
            logUnlessDeleted(CGlobal::removeFolder(config), config);
    }
}
