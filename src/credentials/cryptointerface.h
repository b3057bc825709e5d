#pragma once

#include <QString>

/// A store of AES keys. Keys and cipher texts are hex; every result is RetCode::Ok or RetCode::Failed,
/// and a failure changes neither the keys nor `out`.
class CCryptoInterface
{
public:
    enum cryptokeytypes : int {
        SessionKey = 0, ///< Encrypts and decrypts texts.
        Passphrase = 1, ///< Only wraps the session key.
    };

    virtual int generateKey(cryptokeytypes type) = 0;
    /// The keys stay usable: they go with the store.
    virtual int destroyKey() = 0;
    /// `wrapped` (encrypted with the passphrase) applies to the session key only.
    virtual int exportKey(cryptokeytypes type, QString& out, bool wrapped) = 0;
    /// A wrong passphrase is not noticed: it yields another session key.
    virtual int importKey(cryptokeytypes type, const QString& in, bool wrapped) = 0;
    virtual int encrypt(const QString& plain, QString& out) = 0;
    virtual int decrypt(const QString& cipher, QString& out) = 0;

protected:
    ~CCryptoInterface() = default;
};
