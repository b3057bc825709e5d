// Verification of component packages.

#include "securityutilitylinux.h"

#include "constants.h"
#include "logger.h"
#include "makerdata.h"
#include "rpmtool.h"
#include "textutil.h"

#include <QDir>
#include <QRegularExpression>

namespace {

constexpr int ShortKeyIdLength = 8;

/// The one field that "rpm -qi" shows as the signature. The rest of that listing is text of the package's
/// author, who could write a line with any key id into it.
const QString SignatureField = "%|DSAHEADER?{%{DSAHEADER:pgpsig}}:{%|RSAHEADER?{%{RSAHEADER:pgpsig}}:"
                               "{%|SIGGPG?{%{SIGGPG:pgpsig}}:{%|SIGPGP?{%{SIGPGP:pgpsig}}:{(none)}|}|}|}|";

QStringList signatureQuery(const QString& package)
{
    return {"-qp", "--queryformat", SignatureField, package};
}

QStringList listPackages(const QString& directory, const QString& wildcard)
{
    return QDir(directory).entryList({wildcard}, QDir::Files | QDir::Hidden);
}

/// Whether the result of "rpm --checksig" for one package says that a signature verified.
///
/// An unsigned package is "OK" too, by its digests alone. rpm names what it has verified in lower case:
/// "signatures" since version 4.14, and "pgp" or "gpg" before.
bool reportsVerifiedSignature(const QString& package, const ChildResult& check)
{
    // The verdict is what follows the last ".rpm:", so any other name could supply the start of it.
    if (!package.endsWith(".rpm"))
        return false;

    const QString output = QString::fromUtf8(check.output).simplified();
    const QRegularExpressionMatch match = QRegularExpression(RPM_CHECKSIG_REGEX).match(output);
    if (!check.succeeded() || !match.hasMatch())
        return false;

    // Only what follows the path is rpm's own text.
    const QStringList verdict = output.mid(match.capturedEnd(1)).split(' ');
    return verdict.contains("signatures") || verdict.contains("pgp") || verdict.contains("gpg");
}

/// The short id of the key that the package's signature names; empty when there is none.
QString signerKeyId(const QString& package, const QString& name)
{
    const QStringList arguments = signatureQuery(package);
    const auto query = Rpm::run(arguments, /*mergeErrorIntoOutput=*/false);
    if (!query) {
        LOG_ERROR("RPM verification failed to run. Staging will not proceed.");
        return {};
    }
    if (!query->succeeded()) {
        LOG_ERROR(QString("The command=[%1] did not run properly. The signer verification for component [%2] "
                          "might fail.")
                      .arg(Rpm::commandLine(arguments), name));
        return {};
    }

    static const QRegularExpression keyId("key ID ([0-9a-f]{8,})$",
                                          QRegularExpression::CaseInsensitiveOption);
    const QString id = keyId.match(QString::fromUtf8(query->output).trimmed()).captured(1);
    if (id.isEmpty()) {
        LOG_ERROR(
            QString("Unable to determine Signer Information for component [%1]. Could not parse KEY ID.")
                .arg(name));
    }
    return id.right(ShortKeyIdLength);
}

/// Looks the package up in the lines that "sha512sum -c" printed.
bool passedDigestCheck(const QStringList& lines, const QString& name)
{
    const QString prefix = name + ":";
    bool listed = false;
    for (const QString& line : lines) {
        if (!line.startsWith(prefix))
            continue;
        listed = true;
        if (line.midRef(prefix.size()).trimmed().startsWith("OK", Qt::CaseInsensitive)) {
            LOG_INFO(QString("The verification of the component=[%1] succeeded. It has been removed from "
                             "componentList.")
                         .arg(name));
            return true;
        }
    }
    if (!listed)
        LOG_ERROR(QString("The component [%1] was not found in the RPM checksig command output.")
                      .arg(oneLine(name)));
    return false;
}

} // namespace

int CSecurityUtilityLinux::verifyComponents(QString directory)
{
    m_checkDirectory = directory;
    const QStringList firmwarePackages = listPackages(directory, "*.vqexe");

    if (!MakerData::copyTo(MakerData::UnsignedComponentsList, directory)) {
        LOG_ERROR(QString("The SHA512 file=[%1] could not be copied to the stagingDirectory=[%2]. "
                          "Verification will fail.")
                      .arg(MakerData::UnsignedComponentsList, directory));
        // Going on would consult whatever else lies there under the list's name.
        if (!firmwarePackages.isEmpty() || !listPackages(directory, "*.rpm").isEmpty())
            return NotVerified;
    }

    if (!firmwarePackages.isEmpty() && verifyUnsignedComponents(firmwarePackages) != Verified) {
        LOG_ERROR("SHA512SUM verification of VQEXEs has failed.");
        return NotVerified;
    }
    LOG_INFO("SHA512SUM verification of VQEXEs has succeeded. Proceeding to RPM verification.");

    if (verifySignedRPMComponents() != Verified) {
        LOG_ERROR("Checksig verification of RPMs has failed.");
        return NotVerified;
    }
    LOG_INFO("Checksig verification of RPMs has succeeded.");
    return Verified;
}

int CSecurityUtilityLinux::verifySignedRPMComponents()
{
    if (const QString keysPath = m_checkDirectory + "/keys"; QDir().mkpath(keysPath))
        LOG_INFO(QString("The Keys path is created. Public Keys will be stored at [%1]").arg(keysPath));

    // Without the keys a package can still pass by its digest.
    if (importKnownComponentKeys() == Verified)
        LOG_INFO("The import of the public keys is successful.");
    else
        LOG_ERROR("The import of the public keys has failed.");

    QStringList unverified;
    for (const QString& name : listPackages(m_checkDirectory, "*.rpm")) {
        if (!isSignedByTrustedKey(name))
            unverified.append(name);
    }
    if (unverified.isEmpty())
        return Verified;

    LOG_INFO(QString("%1 components could not be verified through signature; verifying them using checksum")
                 .arg(unverified.size()));
    return verifyUnsignedComponents(unverified);
}

bool CSecurityUtilityLinux::isSignedByTrustedKey(const QString& packageName) const
{
    const auto package = Rpm::fileArgument(m_checkDirectory + "/" + packageName);
    if (!package)
        return false;

    // One run a package: in a shared output, one package's name could pose as the verdict on another.
    const auto check = Rpm::run({CHECKSIG, *package}, /*mergeErrorIntoOutput=*/false);
    if (!check) {
        LOG_ERROR("RPM Checksig verification failed to run. Staging will not proceed.");
        return false;
    }
    if (!reportsVerifiedSignature(*package, *check))
        return false;

    LOG_INFO(
        QString(
            "Checksig verification of %1 has been completed successfully. Proceeding to Signer verification.")
            .arg(packageName));
    if (checkSigner(*package) != Verified) {
        LOG_WARN(QString("Signer could not be verified for %1").arg(oneLine(packageName)));
        return false;
    }
    return true;
}

int CSecurityUtilityLinux::checkSigner(const QString& packagePath)
{
    const QString name = QFileInfo(packagePath).fileName();
    const QString keyId = signerKeyId(packagePath, name);
    if (keyId.isEmpty())
        return NotVerified;

    // Two installed keys with the same short id give a text that is on no list, and so trust neither.
    const QString keyPackage = Rpm::installedPackagesContaining(keyId).join(' ');
    if (keyPackage.isEmpty()) {
        LOG_ERROR(QString("The command [%1] did not run correctly. The signer verification for component "
                          "[%2] might fail.")
                      .arg(Rpm::installedPackagesQuery(keyId), name));
        return NotVerified;
    }

    const QStringList trustedKeys = readGPGKeyFile();
    if (trustedKeys.isEmpty()) {
        LOG_ERROR(
            QString("GPG key imported list was empty. Verification failed for [%1]").arg(oneLine(name)));
        return NotVerified;
    }
    if (!trustedKeys.contains(keyPackage)) {
        LOG_ERROR(QString("Signer information for the component=[%1] not available in the list of verified "
                          "VYRN public keys. Verification failed.")
                      .arg(name));
        return NotVerified;
    }
    LOG_INFO(QString("Signer information for the component=[%1] verified.").arg(oneLine(name)));
    return Verified;
}

int CSecurityUtilityLinux::verifyUnsignedComponents(QStringList names) const
{
    // The exit code says nothing: most packages of the list are not in the directory.
    const ChildResult check = checkDigests(MakerData::UnsignedComponentsList);
    if (!check.exited()) {
        LOG_ERROR("RPM verification failed to run. Staging will not proceed.");
        return NotVerified;
    }

    const QStringList lines = QString::fromUtf8(check.output).split('\n');
    QStringList unverified;
    for (const QString& name : names) {
        if (!passedDigestCheck(lines, name))
            unverified.append(name);
    }
    if (!unverified.isEmpty()) {
        LOG_ERROR(QString("The verification failed. The components not verified are=[%1].")
                      .arg(unverified.join("##")));
        return NotVerified;
    }
    LOG_INFO("The verification of the entire component list has succeeded.");
    return Verified;
}

int CSecurityUtilityLinux::verifyComponent(QString packagePath)
{
    const auto package = Rpm::fileArgument(packagePath);
    const auto check = package ? Rpm::run({CHECKSIG, *package}, /*mergeErrorIntoOutput=*/true) : std::nullopt;
    if (!check)
        return NotVerified;

    const QString output = QString::fromUtf8(check->output).simplified();
    LOG_DEBUG(QString("rpm query output : [%1]").arg(output));
    if (!reportsVerifiedSignature(*package, *check)) {
        LOG_ERROR(QString("RPM Checksig verification failed for rpm : [%1] with output [%2]")
                      .arg(packagePath, output));
        return NotVerified;
    }
    return Verified;
}

int CSecurityUtilityLinux::checkComponentForKnownKey(QString packagePath)
{
    LOG_DEBUG("Checking the component for known key");
    const auto package = Rpm::fileArgument(packagePath);
    const auto query =
        package ? Rpm::run(signatureQuery(*package), /*mergeErrorIntoOutput=*/false) : std::nullopt;
    if (!query)
        return NotVerified;

    const QString signature = QString::fromUtf8(query->output).simplified();
    for (const MakerData::SigningKey& key : MakerData::KNOWN_GPG_KEYS()) {
        if (signature.contains(QRegularExpression("Key ID [a-zA-Z0-9]{8}" + key.id)))
            return Verified;
    }
    LOG_ERROR(QString("RPM %1 key is unknown, rpm query output is [%2]")
                  .arg(packagePath, QString::fromUtf8(query->output + " " + query->error).simplified()));
    return NotVerified;
}
