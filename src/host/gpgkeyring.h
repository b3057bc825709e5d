#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

struct ChildResult;

/// A keyring of Qarn's own for the host's gpg, which lives as long as the object. It starts empty and
/// never touches root's keyring, so no key that it is given stays behind or counts for anything later.
class CGpgKeyring
{
public:
    /// A new, empty keyring in the work tree; isUsable() is false (and logged) when it cannot be made.
    CGpgKeyring();
    ~CGpgKeyring();
    CGpgKeyring(const CGpgKeyring&) = delete;
    CGpgKeyring& operator=(const CGpgKeyring&) = delete;

    bool isUsable() const;

    /// Adds the keys of the files. False when a file did not import, or there was none.
    bool importKeys(const QStringList& keyFiles);

    /// The fingerprints of the primary keys in the armoured or binary key data, which are not imported;
    /// in upper case.
    QStringList primaryFingerprintsOf(const QByteArray& keys);

    /// The fingerprint of the primary key whose good signature `signatureFile` holds for `file`, when
    /// gpg accepts the signature as a whole; nothing otherwise.
    std::optional<QString> signerOf(const QString& signatureFile, const QString& file);

private:
    ChildResult run(const QStringList& arguments, const QByteArray& input = {}) const;

    std::unique_ptr<QTemporaryDir> m_home;
};
