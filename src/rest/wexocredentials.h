#pragma once

#include <QString>

#include <optional>

/// An account on the management processor.
struct WexoCredentials
{
    QString userName;
    QString password;

    bool isEmpty() const { return userName.isEmpty(); }
    bool operator==(const WexoCredentials& other) const
    {
        return userName == other.userName && password == other.password;
    }
};

/// The stored account. Its password can be read only with both the database record, which holds the
/// passphrase, and the key file, which holds the key wrapped with it.
namespace CredentialStore {

/// Nothing when none are stored, or (logged) they cannot be read.
std::optional<WexoCredentials> load();
bool save(const WexoCredentials& credentials);
enum class Removal { Removed, NoneStored, Failed };
/// Removes the record and the key file. Failed, and the key file stays, when the database does not answer or
/// the record cannot be removed.
Removal remove();

} // namespace CredentialStore
