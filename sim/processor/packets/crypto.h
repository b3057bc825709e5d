#pragma once

// The processor's cryptography, on OpenSSL. Bytes are kept in strings. What depends on the host's
// input gives no value when that is wrong; any other failure throws.

#include <openssl/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wexosim::crypto {

using MaybeBytes = std::optional<std::string>;

constexpr size_t AesKeySize = 32;

std::string randomBytes(size_t count);

/// The processor's identity: a throw-away RSA key and certificate that the build makes.
const std::string& certificateDer();
std::string signSha512(std::string_view message);
MaybeBytes decryptRsaPkcs1(std::string_view block);

MaybeBytes decryptAes256Cbc(std::string_view key, std::string_view iv, std::string_view cipherText);

/// A fresh key pair on P-384.
class EcdhKey
{
public:
    EcdhKey();

    std::string publicPoint() const;

    /// Big-endian and without leading zero bytes, as the channel derives its key from it.
    MaybeBytes sharedSecret(std::string_view peerPoint) const;

private:
    std::shared_ptr<EVP_PKEY> m_key;
};

/// One direction of a secured channel: AES-256-GCM with an IV whose last four bytes count the packets.
class PacketCipher
{
public:
    static constexpr size_t IvSize = 12;
    static constexpr size_t TagSize = 16;

    PacketCipher(std::string_view key, std::string_view firstIv);

    /// The cipher text followed by its tag.
    std::string seal(std::string_view plainText);
    MaybeBytes open(std::string_view sealed);

private:
    std::string transform(std::string_view input, bool encrypt);

    std::shared_ptr<EVP_CIPHER_CTX> m_context;
    std::string m_iv;
};

} // namespace wexosim::crypto
