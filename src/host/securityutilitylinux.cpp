// Verification of the update manager.

#include "securityutilitylinux.h"

#include "childprocess.h"
#include "constants.h"
#include "global.h"
#include "logger.h"
#include "makerdata.h"
#include "retcode.h"
#include "scopedworkingdirectory.h"
#include "textutil.h"

#include <QDir>
#include <QFile>

namespace {

// An AggregateHashFile in the checked directory takes precedence over a HashFile, and each is
// accepted only with the signature file named beside it. ComputedHashFile is written by the check
// itself.
const QString AggregateHashFile = "brelo_aggr_linux64.hash";
const QString AggregateSignatureFile = "brelo_aggr_linux64.compsig";
const QString HashFile = "brelo_linux64.hash";
const QString SignatureFile = "brelo_linux64.compsig";
const QString ComputedHashFile = "qarn-brelo.hash";

/// How the maker signs one edition of the update manager.
struct Edition
{
    // Serves both as the name of the key to copy from the maker's data and as its file name in the
    // checked directory.
    const char* key;
    bool keyIsSubjectPublicKeyInfo;
    QString files; ///< separated by blanks; the signed hash depends on their order
};

// Used when readBRELOVersion() reports anything but the debranded edition; the aggregate check
// never uses it.
const Edition Branded = {MakerData::LegacyUpdateManagerKey, false,
                         "gatherlogs.sh x64/zqvoncfg x64/zqvbrelo_bin_x64 x64/zqvbrelo_service_x64 "
                         "x64/zqvbrelo_drop_table_x64 x64/libzqvoncfg64.so x64/zqvbrelo_migration_x64"};

const Edition Debranded = {MakerData::UpdateManagerKey, true,
                           "gatherlogs.sh x64/zqvoncfg x64/brelo_bin_x64 x64/brelo_service_x64 "
                           "x64/brelo_drop_table_x64 x64/libzqvoncfg64.so x64/brelo_migration_x64"};

// The key is copied in before each check, so a key file already lying in the directory is not the
// one used. If the copy fails, the signature is not looked at and the file counts as unsigned.
bool isSignedByMaker(const QString& directory, const QString& file, const QString& signature,
                     const Edition& edition)
{
    return MakerData::copyTo(edition.key, directory)
           && CGlobal::verifyHashSignature(directory + "/" + file, directory + "/" + signature,
                                           directory + "/" + edition.key, edition.keyIsSubjectPublicKeyInfo);
}

// The file is a relative name, so the caller must have entered the checked directory first.
bool hasDigest(const QString& file, const QString& expected)
{
    QByteArray output;
    if (!CGlobal::execCmdWithOutput(QString("sha512sum %1").arg(file), output)) {
        LOG_ERROR(QString("Unable to generate sha512sum hash for %1").arg(file));
        return false;
    }

    // sha512sum prints the digest, blanks and then the name, so the text before the first blank is
    // the digest. The empty test matters because a file absent from the listing has an empty
    // expected digest, which would equal empty output.
    const QString computed = QString::fromUtf8(output).section(' ', 0, 0);
    if (computed.isEmpty() || !equalsIgnoreCase(computed, expected)) {
        LOG_ERROR(QString("Verification failed for %1").arg(file));
        LOG_INFO(QString("Command output=%1").arg(computed));
        LOG_INFO(QString("Checksum available in agg hash=%1").arg(expected));
        return false;
    }
    LOG_INFO(QString("Verification of %1 has succeeded").arg(file));
    return true;
}

/// Writes the digest of the digest listing of the working directory's files into ComputedHashFile.
bool computeListingHash(const Edition& edition)
{
    QFile::remove(ComputedHashFile); // the shell would write through a link of that name
    // The first sha512sum prints a line of digest and name for each file, and the second digests
    // those lines, so a changed content, name or order changes the result. The shell returns only
    // the second command's status: a file that cannot be read does not fail here, but its line is
    // absent and the hash differs.
    const QString command = QString("sha512sum %1 | sha512sum > %2").arg(edition.files, ComputedHashFile);
    return runChild("sh", {"-c", command}).succeeded();
}

bool readHash(const QString& file, QString& hash)
{
    if (!CGlobal::readFromFile(hash, file)) {
        LOG_ERROR(QString("Unable to read hash from %1").arg(file));
        return false;
    }
    hash = hash.trimmed();
    return true;
}

} // namespace

int CSecurityUtilityLinux::verifyZQVBRELOFiles(QString directory)
{
    // The files present choose the method, and its result is final: a failed aggregate check does
    // not fall back to the next one.
    if (QFile::exists(directory + "/" + AggregateHashFile))
        return verifyBRELOUsingAggrHash(directory);
    if (QFile::exists(directory + "/" + HashFile))
        return verifyBRELOUsingHash(directory);

    // Must be set before the calls below, which take the directory from this member; the two hash
    // checks get it as an argument.
    m_checkDirectory = directory;
    const QStringList versions =
        determineZqvbreloVersion(QDir(directory).entryList({ZQVBRELOBUILDFILENAME}, QDir::Files));
    if (versions.isEmpty()) {
        LOG_ERROR(
            QString("The ZQVBRELO version cannot be determined at stagingDirectory=[%1]. Staging will fail.")
                .arg(m_checkDirectory));
        return NotVerified;
    }
    return checkZQVBRELOSignature(versions);
}

int CSecurityUtilityLinux::verifyBRELOUsingAggrHash(QString directory)
{
    // Comes before the listing is read, so that only digests covered by the signature are
    // compared.
    if (!isSignedByMaker(directory, AggregateHashFile, AggregateSignatureFile, Debranded))
        return NotVerified;

    // The names in the edition are relative to this directory.
    const ScopedWorkingDirectory workingDirectory(directory);
    QString listing;
    if (!workingDirectory.entered() || !CGlobal::readFromFile(listing, AggregateHashFile)) {
        LOG_ERROR(QString("Unable to read the file %1").arg(AggregateHashFile));
        return NotVerified;
    }

    for (const QString& file : Debranded.files.split(' ')) {
        if (!hasDigest(file, getChecksum(listing, file)))
            return NotVerified;
    }
    return Verified;
}

QString CSecurityUtilityLinux::getChecksum(const QString& listing, const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    // Takes the first line that contains the name, in any case, and its text before the first
    // blank. Without such a line value(0) is empty, so the result is too and hasDigest() refuses
    // the file.
    return listing.split('\n').filter(fileName, Qt::CaseInsensitive).value(0).section(' ', 0, 0);
}

int CSecurityUtilityLinux::verifyBRELOUsingHash(QString directory)
{
    QStringList versions;
    // Only the return value matters here; the versions are not used.
    const bool debranded = CGlobal::readBRELOVersion(directory, versions) == RetCode::BRELODebrandedVersion;
    const Edition& edition = debranded ? Debranded : Branded;
    if (!isSignedByMaker(directory, HashFile, SignatureFile, edition))
        return NotVerified;

    // Entered only after the signature check, whose paths are built from the directory and would
    // no longer resolve if it is relative.
    const ScopedWorkingDirectory workingDirectory(directory);
    if (!workingDirectory.entered() || !computeListingHash(edition)) {
        LOG_ERROR("Unable to generate qarn-brelo.hash");
        return NotVerified;
    }

    QString computed;
    QString expected;
    if (!readHash(ComputedHashFile, computed) || !readHash(HashFile, expected))
        return NotVerified;
    // The whole trimmed texts are compared, not just the digests, so HashFile must also carry the
    // name field that sha512sum prints for its standard input.
    if (computed != expected) {
        LOG_ERROR("Hash strings of BRELO files in DORLO did not match with the hash strings carried by QARN");
        return NotVerified;
    }
    LOG_INFO("Verification of brelo hash has succeeded");
    return Verified;
}

QStringList CSecurityUtilityLinux::determineZqvbreloVersion(QStringList buildFiles) const
{
    QStringList versions;
    for (const QString& name : buildFiles) {
        if (!name.contains('_')) {
            LOG_ERROR(QString("The ZQVBRELO build filename is not correctly formatted at "
                              "stagingDirectory=[%1]. Staging will fail.")
                          .arg(m_checkDirectory));
            continue;
        }
        // If BRELO were "abc", "abc12_x.bin" would give "abc12", split into "" and "12", and so
        // version "12". "abc_x.bin" gives an empty version, which performSHA512SUMValidation()
        // refuses, and a name without BRELO before the underscore is skipped silently.
        const QStringList pieces = name.section('_', 0, 0).split(BRELO);
        if (pieces.size() > 1)
            versions.append(pieces[1]);
    }
    return versions;
}

// One version whose manifest matches is enough; the remaining ones are then not tried.
int CSecurityUtilityLinux::checkZQVBRELOSignature(QStringList versions) const
{
    for (const QString& version : versions) {
        if (performSHA512SUMValidation(version) == Verified) {
            LOG_INFO(QString("The verification of BRELO Files for version=[%1] has succeeded.")
                         .arg(oneLine(version)));
            return Verified;
        }
    }
    return NotVerified;
}

int CSecurityUtilityLinux::performSHA512SUMValidation(QString version) const
{
    if (version.isEmpty()) {
        LOG_ERROR("The version string is empty. verification will fail.");
        return NotVerified;
    }

    // The version from the file name only selects a manifest; the digests come from the maker's
    // data.
    const QString manifest = BRELO + version + SHA_EXT;
    if (!MakerData::copyTo(manifest, m_checkDirectory)) {
        LOG_ERROR(QString("The SHA512 file=[%1] could not be copied").arg(manifest));
        LOG_ERROR(
            QString(
                "The SHA512 file=[%1] could not be located in stagingDirectory=[%2]. verification will fail.")
                .arg(manifest, m_checkDirectory + "/" + manifest));
        return NotVerified;
    }

    const ChildResult check = checkDigests(manifest);
    if (check.succeeded()) {
        LOG_INFO(QString("The SHA512 verification of version=[%1] has succeeded. Running verified BRELO.")
                     .arg(oneLine(version)));
        return Verified;
    }
    // Without an exit status nothing is known about the digests, so this is logged apart from a
    // mismatch.
    if (!check.exited()) {
        LOG_ERROR(QString("Reading of the SHA512SUM command output failed. verification failed for BRELO "
                          "version =[%1].")
                      .arg(oneLine(version)));
        return NotVerified;
    }
    LOG_ERROR(QString("The SHA512 verification of version=[%1] has failed. BRELO not verified.")
                  .arg(oneLine(version)));
    LOG_ERROR(QString("The Output of the BRELO verification command is [%1].")
                  .arg(QString::fromUtf8(check.output)));
    return NotVerified;
}

ChildResult CSecurityUtilityLinux::checkDigests(const QString& manifest) const
{
    ChildOptions options;
    // The manifest is passed by its bare name, which resolves only in this directory.
    options.workingDirectory = m_checkDirectory;
    // Keeps sha512sum's messages untranslated, whatever the host's locale, for the output that is
    // logged on failure.
    options.environment = {{"LC_ALL", "C"}};
    return runChild("sha512sum", {"-c", manifest}, options);
}
