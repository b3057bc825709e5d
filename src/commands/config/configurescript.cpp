// A task's script, from its chunks in the blob store to the message id of its exit code.

#include "configurecommandexecutor.h"

#include "global.h"
#include "securityutilitylinux.h"
#include "textutil.h"
#include "waits.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace {

const QString Python = "python";
constexpr std::chrono::milliseconds ScriptTimeout = 5min;

/// All that differs between the scripts of the two task types.
struct ScriptKind
{
    QString keyPattern;
    QString joinedName;
    QList<int> successCodes;
    QMap<int, QString> failureIds;
};

const ScriptKind BiosScript{REGEX_BIOS,
                            BIOS_ACTUATOR_ZIP,
                            /*successCodes=*/{0},
                            {
                                {1, "BiosSettingFailLoadSettingsBlob"},
                                {2, "BiosSettingFailLoadCurrentSettings"},
                                {3, "BiosSettingFailApplySettings"},
                                {4, "BiosSettingFailValidateSettings"},
                                {101, "BiosSettingInternalError"},
                                {201, "BiosWriteResultToBlobFailed"},
                            }};

const ScriptKind StorageScript{REGEX_STORAGE,
                               LOCALSTORAGE_ACTUATOR_ZIP,
                               /*successCodes=*/{0, 16},
                               {
                                   {1, "LssStorageSettingFailLoadSettingsBlob"},
                                   {2, "LssFailEstablishInitialState"},
                                   {3, "LssFailEstablishReadControllerNode"},
                                   {4, "LssMismatchConfigurationsNotSupportedEncryption"},
                                   {5, "LssReinitializeControllerFailed"},
                                   {6, "LssInternalError"},
                                   {7, "LssMultipleLogicalDrives"},
                                   {8, "LssMismatchGuid"},
                                   {9, "LssMismatchConfigurationsNotSupported"},
                                   {10, "LssLogicalDriveAddFailed"},
                                   {11, "LssSetPriorityNoneFailed"},
                                   {13, "LssInternalErrorDuringExecution"},
                                   {14, "LssWriteResultToBlobFailed"},
                                   {15, "LssMismatchConfigurationsNotSupportedAcuDrivetype"},
                                   {111, "LssSetPriorityPrimaryFailed"},
                                   {170, "LssNoLogicalDriveResent"},
                                   {171, "LssQ270KMismatchGuid"},
                                   {173, "LssUnableDeleteLogicalDrive"},
                               }};

const ScriptKind& scriptKindOf(const QString& type)
{
    return equalsIgnoreCase(type, TaskType::Bios) ? BiosScript : StorageScript;
}

/// A program name reads ".../NAMESPACE/SCRIPT"; one of only two parts names no namespace.
bool namesBlobNamespace(const QStringList& programParts)
{
    return programParts.size() > 2;
}

QString blobNamespaceOf(const QStringList& programParts)
{
    return programParts[programParts.size() - 2];
}

bool isHarmlessPart(const QString& part)
{
    return part != ".." && !part.startsWith('-')
           && std::none_of(part.begin(), part.end(), [](QChar c) { return c.isSpace(); });
}

const QString ConfigureFolderPattern = "configure-XXXXXX";

/// Any write to a file changes its change time, which no user can set.
std::optional<ScriptIdentity> identityOf(const QString& path)
{
    struct stat status = {};
    if (lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return ScriptIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

/// Makes the joined script read-only and gives what it is at that moment, so that the run can tell that it
/// is the file whose signature was checked.
std::optional<ScriptIdentity> sealedScript(const QString& path)
{
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner))
        return std::nullopt;
    return identityOf(path);
}

bool succeeds(const QString& command)
{
    return CGlobal::executeSystemCommand(command, /*logResult=*/true) == 0;
}

/// A chunk without a number has the joined file's name, and the shell would empty it before it is read.
void moveChunkOutOfTheWay(const QString& joinedFile, QStringList& chunks)
{
    const QString newPath = joinedFile + ".chunk";
    if (chunks.contains(joinedFile) && CGlobal::deleteFile(newPath) && QFile::rename(joinedFile, newPath))
        std::replace(chunks.begin(), chunks.end(), joinedFile, newPath);
}

} // namespace

QString CConfigureCommandExecutor::getStagingDirectoryPath()
{
    return CGlobal::g_engineTmpDir.absoluteFilePath(STAGING_DIRECTORY_NAME);
}

bool CConfigureCommandExecutor::isValidProgramName(const QString& programName)
{
    const QStringList parts = programName.split('/');
    return parts.size() > 1 && std::all_of(parts.begin(), parts.end(), isHarmlessPart)
           && isPlainFileName(parts.last())
           && (!namesBlobNamespace(parts) || isPlainFileName(blobNamespaceOf(parts)));
}

QString CConfigureCommandExecutor::runProgram(const QString& programName, const QString& type)
{
    if (!isValidProgramName(programName))
        return ConfigureMessage::InvalidScript;

    // Each script is fetched, checked and run in a fresh folder of root's alone in the work tree, so that
    // nothing of an earlier run and nothing that another user could reach takes part.
    const QTemporaryDir folder(CGlobal::g_engineTmpDir.absoluteFilePath(ConfigureFolderPattern));
    if (!folder.isValid()) {
        LOG_ERROR(QString("Unable to create a folder for the configuration script in %1: %2")
                      .arg(CGlobal::g_engineTmpDir.absolutePath(), folder.errorString()));
        return ConfigureMessage::ReadFailed;
    }
    const QStringList parts = programName.split('/');
    const QString directory = folder.path() + '/';

    if (aggregateZipFiles(type, directory, fetchChunks(parts, type, directory)) != RetCode::Ok)
        return ConfigureMessage::ReadFailed;
    const std::optional<ScriptIdentity> checked = sealedScript(directory + parts.last());
    if (validateSignature(directory, parts.last()) != RetCode::Ok || !checked)
        return ConfigureMessage::BadSignature;
    return runScript(directory, parts.last(), type, *checked);
}

QStringList CConfigureCommandExecutor::fetchChunks(const QStringList& programParts, const QString& type,
                                                   const QString& directory)
{
    if (!namesBlobNamespace(programParts))
        return {};
    QByteArray listing;
    m_adapter.runZQVREST(REST_ZQVGOOEY, QString("--list --namespace %1").arg(blobNamespaceOf(programParts)),
                         listing, /*fileTransfer=*/false);

    QStringList files;
    auto keys = QRegularExpression(scriptKindOf(type).keyPattern).globalMatch(QString::fromUtf8(listing));
    while (keys.hasNext())
        files << copyBinFileFromBlobToPath(keys.next().captured(1), directory);
    return files;
}

QString CConfigureCommandExecutor::copyBinFileFromBlobToPath(const QString& key, const QString& directory)
{
    if (key.isEmpty()) {
        LOG_ERROR(QString("Copying of file %1 from Blob failed").arg(key));
        return {};
    }

    // Otherwise the chunk of an earlier run would stand in for one that cannot be read.
    QString path = directory + key;
    CGlobal::deleteFile(path);
    QByteArray output;
    m_adapter.runZQVREST(REST_ZQVGOOEY, QString("--read --key %1 --namespace tmp -f %2").arg(key, path),
                         output,
                         /*fileTransfer=*/true);
    return path;
}

int CConfigureCommandExecutor::aggregateZipFiles(const QString& type, const QString& directory,
                                                 QStringList files)
{
    if (files.isEmpty()) {
        LOG_ERROR("Copy from Blob failed. No matching file found in staging path");
        return RetCode::Failed;
    }
    if (files.size() == 1) {
        LOG_INFO("Aggregation of files not needed. Only a single file present");
        return RetCode::Ok;
    }

    const QString& joinedName = scriptKindOf(type).joinedName;
    files.sort(); // As text: chunk 10 comes before chunk 2.
    moveChunkOutOfTheWay(directory + joinedName, files);
    std::transform(files.begin(), files.end(), files.begin(), shellQuote);

    const QString command =
        QString("%1  %2 > %3").arg("cat", files.join(' '), shellQuote(directory + joinedName));
    if (!succeeds(command)) {
        LOG_ERROR(
            QString("Aggregation of chunks failed for %1. Command used is %2. Configure operation will fail")
                .arg(oneLine(joinedName), command));
        return RetCode::Failed;
    }
    LOG_INFO("Aggregation of files done. File created in staging directory");
    return RetCode::Ok;
}

int CConfigureCommandExecutor::validateSignature(const QString& directory, const QString& fileName)
{
    const QString script = directory + fileName;
    if (!QFileInfo(script).isFile()) {
        LOG_ERROR("The location does not have any public key files or unable to read the location");
        return RetCode::Failed;
    }

    // The image's keys let gpg check the signature; whom Qarn trusts is decided by Qarn alone.
    QStringList keyFiles;
    for (const QString& name : QDir(SignatureFolder).entryList({"*.pub"}, QDir::Files | QDir::CaseSensitive))
        keyFiles << SignatureFolder + name;
    QString signer;
    switch (CSecurityUtilityLinux::checkSignature(script, SignatureFolder + fileName + ".sig", keyFiles,
                                                  signer)) {
    case CSecurityUtilityLinux::SignatureCheck::KeysNotImported:
        LOG_ERROR("Unable to import any public key files or unable to read the location");
        return RetCode::Failed;
    case CSecurityUtilityLinux::SignatureCheck::BadSignature:
        LOG_ERROR(QString("The GPG verification of the file %1 failed").arg(oneLine(fileName)));
        return RetCode::Failed;
    case CSecurityUtilityLinux::SignatureCheck::UntrustedSigner:
        LOG_ERROR(QString("The file %1 is signed by the key %2, which is neither the maker's nor one "
                          "imported with -importkeys")
                      .arg(oneLine(fileName), oneLine(signer)));
        return RetCode::Failed;
    case CSecurityUtilityLinux::SignatureCheck::Trusted:
        break;
    }
    LOG_INFO(
        QString("Verification of the file %1 completed successfully. Proceeding to configure the device.")
            .arg(oneLine(fileName)));
    return RetCode::Ok;
}

QString CConfigureCommandExecutor::runScript(const QString& directory, const QString& fileName,
                                             const QString& type, const ScriptIdentity& checked)
{
    const QString script = directory + fileName;
    if (const std::optional<ScriptIdentity> now = identityOf(script); !now || !(*now == checked)) {
        LOG_ERROR(
            QString("The configuration script %1 changed after its signature was checked; it is not run")
                .arg(script));
        return ConfigureMessage::NotRun;
    }
    // Isolated: neither the script's folder, nor a user's site, nor a variable of the environment adds to
    // what the script imports.
    const QStringList arguments = {"-I", script};
    LOG_INFO(QString("Running command %1 %2").arg(Python, arguments.join(' ')));
    QByteArray output;
    QByteArray error;
    int exitCode = 0;
    if (!CGlobal::runProcess(directory, Python, arguments, output, error, exitCode, ScriptTimeout.count())) {
        LOG_INFO("Unable to run configure script");
        return ConfigureMessage::NotRun;
    }

    LOG_INFO(QString("The exitCode for the configure process is %1").arg(exitCode));
    return scriptKindOf(type).successCodes.contains(exitCode) ? ConfigureMessage::Success
                                                              : mapExitCodeForConfigure(exitCode, type);
}

QString CConfigureCommandExecutor::mapExitCodeForConfigure(int exitCode, const QString& type)
{
    return scriptKindOf(type).failureIds.value(exitCode, "IncorrectExitCodeForConfigure");
}
