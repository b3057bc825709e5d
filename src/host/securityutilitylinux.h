#pragma once

#include "securityutility.h"

#include <QStringList>

class CGpgKeyring;
struct KeyFolders;
struct ChildResult;

/// Verification with the host's rpm, sha512sum and tar, against the maker's data (makerdata.h).
///
/// A key, manifest or digest list that a check places into a directory always comes from the executable
/// and replaces a file of that name. Every operation leaves the working directory as it found it.
class CSecurityUtilityLinux : public CSecurityUtility
{
public:
    int verifyComponents(QString directory) override;
    int verifyComponent(QString packagePath) override;
    int verifyZQVBRELOFiles(QString directory) override;
    int importKnownComponentKeys() override;
    int checkComponentForKnownKey(QString packagePath) override;

    /// Imports an administrator's public keys into the host's rpm database and records them as trusted:
    /// the directory's files "<key id>.pub", also those inside its "*.gz" archives. Returns 0 when a key
    /// was imported or all were trusted already, else 1.
    ///
    /// The directory is reached as openNamedFolder() walks what others name, and its keys and archives are
    /// read as readFileIn() reads them, into a fresh private folder of Qarn's, where each archive is
    /// unpacked only when none of its members can lead outside it. `refusal`, when given, says why a
    /// directory was refused.
    ///
    /// Without keysInDirectory the maker's key archive is put into the directory first.
    int importPublicKeys(QString directory, bool keysInDirectory, QString* refusal = nullptr);

    /// The rpm package names of the trusted keys: the key file's entries and the maker's keys, which are
    /// appended to the file when it lacks them. Empty when there is no key file.
    static QStringList readGPGKeyFile();

    /// Appends the rpm package name of a key to the key file.
    static bool writeToGPGKeyFile(QString entry);

    enum class SignatureCheck { Trusted, KeysNotImported, BadSignature, UntrustedSigner };

    /// Checks the detached signature of a file in a keyring of Qarn's own. The key files (an image's,
    /// say) are imported for the check, but make no signer trusted: only the maker and the signers whose
    /// keys an administrator imported with importPublicKeys() are. `signer` is the fingerprint of the
    /// signing key once the signature is good.
    static SignatureCheck checkSignature(const QString& file, const QString& signatureFile,
                                         const QStringList& keyFiles, QString& signer);

private:
    // The update manager (securityutilitylinux.cpp)
    static int verifyBRELOUsingAggrHash(QString directory);
    static int verifyBRELOUsingHash(QString directory);
    static QString getChecksum(const QString& listing, const QString& fileName);
    QStringList determineZqvbreloVersion(QStringList buildFiles) const;
    int checkZQVBRELOSignature(QStringList versions) const;
    int performSHA512SUMValidation(QString version) const;
    ChildResult checkDigests(const QString& manifest) const;

    // Component packages (securityutilitycomponents.cpp)
    int verifySignedRPMComponents();
    bool isSignedByTrustedKey(const QString& packageName) const;
    static int checkSigner(const QString& packagePath);
    int verifyUnsignedComponents(QStringList names) const;

    // Signing keys (securityutilitykeys.cpp)
    static int performImportKeysOperation(const KeyFolders& folders);

    // Signers of detached signatures (securityutilitysigners.cpp)
    static QStringList trustedSigners(CGpgKeyring& keyring);
    /// Trusts the signers of the directory's key files, each of which must hold the key that names it.
    static bool recordTrustedSigners(const QString& directory, const QStringList& keyFiles);

    QString m_checkDirectory;
};
