// The signers of detached signatures, such as those of configuration scripts: whom Qarn trusts, and the
// check of a signature against them. A signer is known by the fingerprint of its primary key, which,
// unlike a key id or a name, nobody can give to a key of his own.

#include "securityutilitylinux.h"

#include "constants.h"
#include "global.h"
#include "gpgkeyring.h"
#include "logger.h"
#include "makerdata.h"
#include "namedpath.h"
#include "ownfiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 MostKeyFileBytes = 64 * 1024 * 1024;

/// The signers that an administrator has trusted: a fingerprint a line, appended and never removed.
QString signerFilePath()
{
    return QARN_INSTALL_PATH + ".GPGtrustedsigners";
}

/// Only root may change the signer file: a line that another user adds would have root run whatever that
/// user signs.
Exposure exposureOfSignerFile(const struct stat& entry)
{
    return exposureOf(entry, {TrustDemand::Kind::RegularFile});
}

/// Opened without following a link, so that the file that is checked is the file that is read.
QByteArray readSignerFile()
{
    const int descriptor =
        open(QFile::encodeName(signerFilePath()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0 && errno == ENOENT)
        return {};
    QFile file;
    if (descriptor < 0 || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0)
            close(descriptor);
        LOG_ERROR(QString("Unable to read the signer file %1: the signers that it lists are not trusted")
                      .arg(signerFilePath()));
        return {};
    }
    struct stat entry
    {
    };
    if (fstat(descriptor, &entry) != 0) {
        LOG_ERROR(QString("Unable to examine the signer file %1: the signers that it lists are not trusted")
                      .arg(signerFilePath()));
        return {};
    }
    if (const Exposure exposure = exposureOfSignerFile(entry); exposure != Exposure::RootsAlone) {
        LOG_ERROR(QString("The signer file %1 %2: the signers that it lists are not trusted; run "
                          "-importkeys again to trust them")
                      .arg(signerFilePath(), exposureText(exposure, entry)));
        return {};
    }
    return file.readAll();
}

QStringList recordedSigners()
{
    const QString text = QString::fromLatin1(readSignerFile());
    QStringList signers;
    for (const QString& line : text.split('\n')) {
        if (const QString fingerprint = line.trimmed().toUpper(); !fingerprint.isEmpty())
            signers << fingerprint;
    }
    return signers;
}

/// A file that others may change counts for nothing, so it is made anew, for root alone, before the
/// first signer is added.
bool appendSigner(const QString& fingerprint)
{
    const QByteArray path = QFile::encodeName(signerFilePath());
    struct stat entry
    {
    };
    if (const Exposure exposure =
            lstat(path.constData(), &entry) == 0 ? exposureOfSignerFile(entry) : Exposure::RootsAlone;
        exposure != Exposure::RootsAlone) {
        LOG_WARN(QString("The signer file %1 %2; it is made anew")
                     .arg(signerFilePath(), exposureText(exposure, entry)));
        if (unlink(path.constData()) != 0)
            return false;
    }
    const int descriptor =
        open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    QFile file;
    if (descriptor < 0)
        return false;
    if (!file.open(descriptor, QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        close(descriptor);
        return false;
    }
    const QByteArray line = fingerprint.toLatin1() + '\n';
    return file.write(line) == line.size() && file.flush();
}

/// The key id that a key file's name gives, "0123ABCD.pub", in upper case; empty when it gives none.
QString keyIdNaming(const QString& keyFile)
{
    static const QRegularExpression keyId("^([0-9A-F]{8}|[0-9A-F]{16})$");
    const QString id = QString(keyFile).remove(".pub", Qt::CaseInsensitive).toUpper();
    return keyId.match(id).hasMatch() ? id : QString();
}

/// The primary keys of the file that bear the id that names it. A file that holds other keys beside
/// that one does not make them trusted.
QStringList keysNamingTheFile(CGpgKeyring& keyring, const QString& directory, const QString& keyFile)
{
    const QString id = keyIdNaming(keyFile);
    QByteArray keys;
    QString refusal;
    if (readNamedFile(QDir(directory).absoluteFilePath(keyFile), MostKeyFileBytes, keys, refusal)
        == NamedRead::Refused)
        LOG_WARN(refusal);
    QStringList matching;
    for (const QString& fingerprint : keys.isEmpty() ? QStringList() : keyring.primaryFingerprintsOf(keys)) {
        if (!id.isEmpty() && fingerprint.endsWith(id))
            matching << fingerprint;
    }
    if (matching.isEmpty())
        LOG_WARN(QString("The key file [%1] does not hold the key that its name gives; its signer is not "
                         "trusted")
                     .arg(keyFile));
    return matching;
}

} // namespace

QStringList CSecurityUtilityLinux::trustedSigners(CGpgKeyring& keyring)
{
    QStringList signers;
    for (const MakerData::SigningKey& key : MakerData::KNOWN_GPG_KEYS()) {
        QFile file(MakerData::resourcePath(key.fileName));
        if (file.open(QIODevice::ReadOnly))
            signers << keyring.primaryFingerprintsOf(file.readAll());
        else
            LOG_ERROR(
                QString("This build of Qarn lacks the maker's file %1; see maker-data.md").arg(key.fileName));
    }
    return signers + recordedSigners();
}

bool CSecurityUtilityLinux::recordTrustedSigners(const QString& directory, const QStringList& keyFiles)
{
    CGpgKeyring keyring;
    if (!keyring.isUsable())
        return false;

    QStringList known = recordedSigners();
    bool recorded = true;
    for (const QString& keyFile : keyFiles) {
        for (const QString& fingerprint : keysNamingTheFile(keyring, directory, keyFile)) {
            if (known.contains(fingerprint))
                continue;
            if (!appendSigner(fingerprint)) {
                LOG_WARN(QString("Failed to write the signer=[%1] into the signer file").arg(fingerprint));
                recorded = false;
                continue;
            }
            LOG_INFO(QString("Successfully written signer=[%1] of key=[%2] into the signer file")
                         .arg(fingerprint, keyFile));
            known << fingerprint;
        }
    }
    return recorded;
}

CSecurityUtilityLinux::SignatureCheck CSecurityUtilityLinux::checkSignature(const QString& file,
                                                                            const QString& signatureFile,
                                                                            const QStringList& keyFiles,
                                                                            QString& signer)
{
    CGpgKeyring keyring;
    if (!keyring.importKeys(keyFiles))
        return SignatureCheck::KeysNotImported;
    const std::optional<QString> signingKey = keyring.signerOf(signatureFile, file);
    if (!signingKey)
        return SignatureCheck::BadSignature;

    signer = *signingKey;
    return trustedSigners(keyring).contains(signer) ? SignatureCheck::Trusted
                                                    : SignatureCheck::UntrustedSigner;
}
