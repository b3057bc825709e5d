#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// The maker's keys, digests and name tables, which the build puts into the executable; see
/// doc/maker-data.md. Asking for something that the build was not given logs an error that names the file,
/// and yields nothing.
namespace MakerData {

/// Public key of update managers before version 8 (PEM, PKCS #1).
inline constexpr char LegacyUpdateManagerKey[] = "brelo_legacy_key.pem";
/// Public key of update managers from version 8 on (PEM, SubjectPublicKeyInfo).
inline constexpr char UpdateManagerKey[] = "brelo_key.pem";
/// Digests of the packages that carry no signature, in the check format of sha512sum.
inline constexpr char UnsignedComponentsList[] = "unsigned_components.sha512";
/// Optional archive of further public signing keys.
inline constexpr char KeyArchive[] = "public_keys.tar.gz";

/// The path under which Qt reads one of the maker's files.
QString resourcePath(const QString& fileName);

/// Writes one of the maker's files into the directory under its own name, replacing what is there.
bool copyTo(const QString& fileName, const QString& directory);

/// One of the keys with which the maker signs RPM packages.
struct SigningKey
{
    QString id;          ///< eight lower-case hexadecimal digits
    QString packageName; ///< what rpm calls the key once it is imported
    QString pattern;     ///< regular expression that finds that package, whatever its creation time
    QString fileName;    ///< the maker's file that holds the armoured key
};

QList<SigningKey> KNOWN_GPG_KEYS();

/// File names of the firmware packages (*.vqexe) that staging takes from an image beside its RPM packages.
QStringList firmwarePackages();

/// File names of the storage-controller (SATA) driver packages, which a verify run may find still pending.
QStringList storageDriverPackages();

/// File names (*.exe) of Qarn's own earlier packages, which are never staged or installed.
QStringList earlierOwnPackages();

/// GUIDs of the device classes whose firmware needs the TPM bypass.
QStringList tpmDeviceClasses();

/// The web domain that the update manager names in its signature-failure text.
QString webDomain();

} // namespace MakerData
