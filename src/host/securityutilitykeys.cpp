// The keys with which packages are signed: importing them into the host's rpm database, and the key file
// that says which of the keys in that database Qarn trusts.

#include "securityutilitylinux.h"

#include "constants.h"
#include "global.h"
#include "logger.h"
#include "makerdata.h"
#include "namedpath.h"
#include "ownfiles.h"
#include "retcode.h"
#include "rpmtool.h"
#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

/// The key folder that the administrator named, as the walk judged it, and the private folder of root's
/// in the work tree into which its keys and archives are copied and unpacked, and from which they are read:
/// nothing an archive holds can then land anywhere else, and no one else can change what is read.
struct KeyFolders
{
    const CNamedFolder& named;
    QDir work;
};

namespace {

constexpr char EntryEnd = ';';
constexpr qint64 MostKeyFileBytes = 64 * 1024 * 1024;
constexpr std::chrono::minutes TarTimeout{5};

// Left in the key directory, for the administrator to see what was unpacked and what rpm knew.
const QString ArchiveListingFile = "outfile.txt";
const QString KeyPackagesFile = "outfile_rpm_check_grep_signature.txt";

QString keyFilePath()
{
    return QARN_INSTALL_PATH + GPG_KEY_FILE;
}

/// The file names of the keys that rpm does not have; nothing when rpm cannot be asked.
std::optional<QStringList> missingKeyFiles(const QList<MakerData::SigningKey>& keys)
{
    const QStringList arguments = {Q, GPG_GPGKEY};
    const auto query = Rpm::run(arguments, /*mergeErrorIntoOutput=*/true);
    if (!query)
        return std::nullopt;

    const QString installed = QString::fromUtf8(query->output).simplified();
    LOG_DEBUG(QString("command : [%1] output : [%2]").arg(Rpm::commandLine(arguments), installed));

    QStringList missing;
    for (const MakerData::SigningKey& key : keys) {
        if (!installed.contains(QRegularExpression(key.pattern)))
            missing.append(key.fileName);
    }
    return missing;
}

bool importMakersKeys(const QStringList& fileNames)
{
    const QString workTree = CGlobal::g_tmpDir.absolutePath();
    const auto removeCopies = qScopeGuard([&] {
        for (const QString& name : fileNames)
            QFile::remove(workTree + "/" + name);
    });

    QStringList arguments = {IMPORT_OPTION};
    for (const QString& name : fileNames) {
        const QString source = MakerData::resourcePath(name);
        const QString destination = workTree + "/" + name;
        const auto copy = Rpm::fileArgument(destination);
        if (!copy || !MakerData::copyTo(name, workTree)) {
            LOG_ERROR(QString("Unable to copy source file [%1] to destnation [%2]").arg(source, destination));
            return false;
        }
        LOG_DEBUG(QString("Copied source file [%1] to destnation [%2]").arg(source, destination));
        arguments.append(*copy);
    }

    const auto import = Rpm::run(arguments, /*mergeErrorIntoOutput=*/true);
    if (import && !import->succeeded()) {
        LOG_ERROR(QString("command : [%1] failed with output : [%2]")
                      .arg(Rpm::commandLine(arguments), QString::fromUtf8(import->output).simplified()));
    }
    return import && import->succeeded();
}

QStringList listFiles(const QString& directory, const QString& wildcard)
{
    return QDir(directory).entryList({wildcard}, QDir::Files);
}

void leaveWorkFile(const KeyFolders& folders, const QString& name, const QString& text)
{
    // A link of that name is replaced like a file, never followed.
    if (QString refusal; !writeFileIn(folders.named, name, text.toUtf8(), refusal, LinkAtName::Replace))
        LOG_WARN(QString("Unable to write %1: %2").arg(folders.named.pathOf(name), refusal));
}

bool isKeyOrArchive(const QString& name)
{
    return name.endsWith(".pub", Qt::CaseInsensitive) || name.endsWith(".gz", Qt::CaseInsensitive);
}

/// Copies the folder's keys and archives, each read as the walk reads what others name.
void copyKeysAndArchives(const KeyFolders& folders)
{
    QStringList names;
    if (QString refusal; !namesInFolder(folders.named, names, refusal)) {
        LOG_ERROR(refusal);
        return;
    }
    for (const QString& name : names) {
        if (!isKeyOrArchive(name))
            continue;
        QByteArray content;
        QString refusal;
        if (readFileIn(folders.named, name, MostKeyFileBytes, content, refusal) != NamedRead::Done) {
            LOG_WARN(QString("%1; it is not imported").arg(refusal));
            continue;
        }
        QFile copy(folders.work.filePath(name));
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly) || copy.write(content) != content.size())
            LOG_WARN(
                QString("Unable to copy %1 into %2").arg(folders.named.pathOf(name), folders.work.path()));
    }
}

/// Why an archive's members could lead outside the folder that it is unpacked in, or fill the work tree
/// that it is unpacked in; empty when none can: only plain files and folders, each named below that
/// folder, together no larger than a key file may be.
QString whyMembersLeadOut(const QString& archive)
{
    ChildOptions options;
    options.timeout = TarTimeout;
    const ChildResult types = runChild(TAR_COMMAND, {"-tvf", archive}, options);
    const ChildResult names = runChild(TAR_COMMAND, {"-tf", archive}, options);
    if (!types.succeeded() || !names.succeeded())
        return "its members cannot be listed";
    const QStringList typeLines = QString::fromUtf8(types.output).split('\n', Qt::SkipEmptyParts);
    const QStringList nameLines = QString::fromUtf8(names.output).split('\n', Qt::SkipEmptyParts);
    if (typeLines.size() != nameLines.size())
        return "its members cannot be listed";
    // A small archive may unpack to much more than it holds; the listing tells each member's size.
    qint64 unpackedBytes = 0;
    for (int i = 0; i < nameLines.size(); ++i) {
        const QString& name = nameLines[i];
        if (!typeLines[i].startsWith('-') && !typeLines[i].startsWith('d'))
            return QString("its member %1 is no plain file or folder").arg(name);
        if (name.startsWith('/') || name.split('/').contains(".."))
            return QString("its member %1 would lead outside the folder").arg(name);
        bool isSize = false;
        const QStringList fields = typeLines[i].simplified().split(' ');
        const qint64 size = fields.size() > 2 ? fields[2].toLongLong(&isSize) : 0;
        if (!isSize || size < 0)
            return "its members cannot be listed";
        if ((unpackedBytes += size) > MostKeyFileBytes)
            return QString("its members would take more than %1 bytes").arg(MostKeyFileBytes);
    }
    return {};
}

void unpackArchives(const KeyFolders& folders)
{
    const QStringList archives = listFiles(folders.work.path(), "*.gz");
    if (archives.isEmpty())
        LOG_INFO("No collection of public keys found. Trying to update all individual keys available in the "
                 "location.");

    ChildOptions options;
    options.workingDirectory = folders.work.path();
    options.timeout = TarTimeout;
    for (const QString& name : archives) {
        // Checked on the copy that is unpacked, which only root can change.
        const QString archive = folders.work.absoluteFilePath(name);
        if (const QString why = whyMembersLeadOut(archive); !why.isEmpty()) {
            LOG_ERROR(QString("The archive %1 is not unpacked, because %2")
                          .arg(folders.named.pathOf(name), oneLine(why)));
            continue;
        }
        const ChildResult tar = runChild(
            TAR_COMMAND, {TAR_OPTIONS, archive, TOUCH_OPTIONS, "--no-same-owner", "--no-same-permissions"},
            options);
        leaveWorkFile(folders, ArchiveListingFile, QString::fromUtf8(tar.output));
        if (tar.succeeded())
            LOG_INFO(QString("Successfully unzipped the %1 file").arg(name));
        else
            LOG_ERROR("Failed to open the TAR file to access the public keys. Verification of components "
                      "might fail.");
    }
}

/// The package that a key became in rpm's database, found by the key id that names its file.
QString installedPackageOf(const KeyFolders& folders, const QString& keyFile)
{
    const QString keyId = QString(keyFile).remove(".pub", Qt::CaseInsensitive).toLower();
    const QStringList packages = Rpm::installedPackagesContaining(keyId);
    leaveWorkFile(folders, KeyPackagesFile, packages.isEmpty() ? QString() : packages.join('\n') + '\n');
    if (packages.isEmpty())
        LOG_ERROR(QString("The command [%1] did not run correctly.").arg(Rpm::installedPackagesQuery(keyId)));
    return packages.join(' ');
}

QStringList withoutTrustedKeys(const KeyFolders& folders, const QStringList& keyFiles)
{
    const QStringList trustedKeys = CSecurityUtilityLinux::readGPGKeyFile();
    if (trustedKeys.isEmpty())
        return keyFiles;

    QStringList newKeyFiles;
    for (const QString& keyFile : keyFiles) {
        const QString package = installedPackageOf(folders, keyFile);
        if (!package.isEmpty() && trustedKeys.contains(package))
            LOG_INFO(QString("Removed the key=[%1] from the list").arg(keyFile));
        else
            newKeyFiles.append(keyFile);
    }
    return newKeyFiles;
}

bool importKey(const QDir& directory, const QString& keyFile)
{
    const auto path = Rpm::fileArgument(directory.filePath(keyFile));
    const auto import = path ? Rpm::run({IMPORT_OPTION, *path}, /*mergeErrorIntoOutput=*/true) : std::nullopt;
    if (!import || !import->succeeded()) {
        LOG_WARN(
            QString("Failed to import the public key=[%1]. Verification of components might have a problem.")
                .arg(keyFile));
        return false;
    }
    LOG_INFO(QString("Import of public key=[%1] has succeeded. Can proceed onto RPM verification using "
                     "updated public keys.")
                 .arg(keyFile));
    return true;
}

enum class Recording { Trusted, NotNamedById, Failed };

/// A key whose file is not named by its id gets no entry.
Recording recordAsTrusted(const KeyFolders& folders, const QString& keyFile)
{
    const QString package = installedPackageOf(folders, keyFile);
    if (package.isEmpty())
        return Recording::NotNamedById;
    if (!CSecurityUtilityLinux::writeToGPGKeyFile(package)) {
        LOG_WARN(QString("Failed to write the key=[%1] into GPG key file").arg(package));
        return Recording::Failed;
    }
    LOG_INFO(QString("Successfully written key=[%1] into GPG key file").arg(package));
    return Recording::Trusted;
}

} // namespace

int CSecurityUtilityLinux::importKnownComponentKeys()
{
    LOG_DEBUG("Import the known keys");
    const QList<MakerData::SigningKey> keys = MakerData::KNOWN_GPG_KEYS();
    const auto missing = keys.isEmpty() ? std::nullopt : missingKeyFiles(keys);
    if (!missing)
        return RetCode::Failed;
    if (missing->isEmpty()) {
        LOG_INFO("All needed Keys are installed on the system, import not required.");
        return RetCode::Ok;
    }

    LOG_INFO(
        QString("Keys [%1] are not installed on the system, will be imported.").arg(missing->join(", ")));
    return importMakersKeys(*missing) ? RetCode::Ok : RetCode::Failed;
}

QStringList CSecurityUtilityLinux::readGPGKeyFile()
{
    QString text;
    if (!CGlobal::readFromFile(text, keyFilePath())) {
        LOG_INFO(QString("Reading Contents from GPG file:%1 failed").arg(GPG_KEY_FILE));
        return {};
    }

    QStringList entries = text.split(EntryEnd);
    for (const MakerData::SigningKey& key : MakerData::KNOWN_GPG_KEYS()) {
        if (!entries.contains(key.packageName)) {
            entries.append(key.packageName);
            writeToGPGKeyFile(key.packageName);
        }
    }
    return entries;
}

bool CSecurityUtilityLinux::writeToGPGKeyFile(QString entry)
{
    const QByteArray bytes = entry.toLatin1() + EntryEnd;
    const int descriptor = openWithoutFollowing(keyFilePath(), O_WRONLY | O_APPEND | O_CREAT);
    QFile file;
    if (descriptor >= 0 && !file.open(descriptor, QIODevice::Append, QFileDevice::AutoCloseHandle))
        close(descriptor);
    return file.isOpen() && file.write(bytes) == bytes.size() && file.flush();
}

int CSecurityUtilityLinux::importPublicKeys(QString directory, bool keysInDirectory, QString* refusal)
{
    if (!keysInDirectory && !MakerData::copyTo(MakerData::KeyArchive, directory)) {
        LOG_ERROR(
            QString(
                "The TAR file=[%1] could not be copied to the stagingDirectory=[%2]. Verification will fail.")
                .arg(MakerData::resourcePath(MakerData::KeyArchive), directory));
        return RetCode::Failed;
    }
    QString why;
    const CNamedFolder named = openNamedFolder(directory, /*createMissing=*/false, why);
    if (!named.isOpen()) {
        LOG_ERROR(
            QString("The keys in %1 are not imported, because %2").arg(oneLine(directory), oneLine(why)));
        if (refusal != nullptr)
            *refusal = why;
        return RetCode::Failed;
    }
    const QString work = CGlobal::g_tmpDir.absoluteFilePath("importkeys-XXXXXX");
    QByteArray made = QFile::encodeName(work);
    if (mkdtemp(made.data()) == nullptr) {
        LOG_ERROR(QString("Unable to create a folder to import the keys in: %1").arg(systemError()));
        return RetCode::Failed;
    }
    // Only root's own folder, in root's own work tree, whose every entry Qarn put there: no link in it.
    QDir copies(QFile::decodeName(made));
    const auto removeCopies = qScopeGuard([&copies] { copies.removeRecursively(); });
    return performImportKeysOperation({named, copies});
}

int CSecurityUtilityLinux::performImportKeysOperation(const KeyFolders& folders)
{
    copyKeysAndArchives(folders);
    unpackArchives(folders);
    const QDir& directory = folders.work;
    const QStringList keyFiles = listFiles(directory.path(), "*.pub");
    if (keyFiles.isEmpty()) {
        LOG_WARN("No Keys to import. Verification of components might have a problem.");
        return RetCode::Failed;
    }

    const QStringList newKeyFiles = withoutTrustedKeys(folders, keyFiles);
    QStringList trustedKeyFiles = keyFiles;
    for (const QString& keyFile : newKeyFiles)
        trustedKeyFiles.removeOne(keyFile);

    bool imported = false;
    for (const QString& keyFile : newKeyFiles) {
        if (!importKey(directory, keyFile))
            continue;
        const Recording recording = recordAsTrusted(folders, keyFile);
        imported |= recording != Recording::Failed;
        if (recording == Recording::Trusted)
            trustedKeyFiles << keyFile;
    }

    // The same signers are trusted for detached signatures, also those whose keys rpm knew already.
    if (!recordTrustedSigners(directory.path(), trustedKeyFiles))
        LOG_WARN("Not every imported key could be trusted for the signatures of configuration scripts");

    if (newKeyFiles.isEmpty()) {
        LOG_WARN("Found no new keys to import from the input set of public keys");
        return RetCode::Ok;
    }
    return imported ? RetCode::Ok : RetCode::Failed;
}
