#pragma once

#include "cryptointerface.h"

/// The key store. It keeps its keys in memory only, and needs CGlobal::setupCryptoLibraryFunctions().
class CCryptoInterfaceLinux final : public CCryptoInterface
{
public:
    /// In bytes. The small size writes the update manager's format, and cannot decrypt.
    static constexpr int KeySize128 = 16;
    static constexpr int KeySize256 = 32;

    explicit CCryptoInterfaceLinux(int keySize = KeySize256);

    int generateKey(cryptokeytypes type) override;
    int destroyKey() override;
    int exportKey(cryptokeytypes type, QString& out, bool wrapped) override;
    int importKey(cryptokeytypes type, const QString& in, bool wrapped) override;
    int encrypt(const QString& plain, QString& out) override;
    int decrypt(const QString& cipher, QString& out) override;

private:
    /// Null for an unknown type.
    QString* keyOf(cryptokeytypes type);

    QString m_passphrase;
    QString m_sessionKey;
    int m_keySize;
};
