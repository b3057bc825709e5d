/*
 * Wraps the OpenSSL calls behind the processor's RSA identity, the P-384 key exchange and the AES
 * ciphers of a channel. OpenSSL objects are held through own, which throws on null and frees them
 * with their last owner. The identity key and certificate are read on first use and then kept for
 * the life of the process. PacketCipher carries state from call to call: each packet it transforms
 * moves its IV on, so two ends stay in step only if they process the same packets in the same
 * order.
 */
#include "crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace wexosim::crypto {
namespace {

constexpr char KeyFile[] = "/sim/build/sim/processor-key.pem";
constexpr char CertificateFile[] = "/sim/build/sim/processor-certificate.pem";
constexpr size_t CounterSize = 4;
// Enough for the result of an RSA key of up to 2048 bits; an uncompressed P-384 point takes 97
// bytes and a shared secret 48.
constexpr size_t LargestKeyResult = 256;

void check(bool succeeded, const char* what)
{
    if (!succeeded)
        throw std::runtime_error(std::string("OpenSSL failed to ") + what);
}

// The release function travels with the pointer because OpenSSL's types are opaque and cannot
// simply be deleted.
template <typename T, typename Release>
std::shared_ptr<T> own(T* object, Release release, const char* what = "allocate")
{
    check(object, what);
    return {object, release};
}

const unsigned char* in(std::string_view bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

unsigned char* out(std::string& bytes)
{
    return reinterpret_cast<unsigned char*>(bytes.data());
}

std::shared_ptr<BIO> openPem(const char* path)
{
    return own(BIO_new_file(path, "r"), BIO_free, "open the processor's key or certificate");
}

EVP_PKEY* identityKey()
{
    // The static keeps ownership, so callers must not free the pointer. If reading throws, the
    // next call tries again.
    static const auto key = own(PEM_read_bio_PrivateKey(openPem(KeyFile).get(), nullptr, nullptr, nullptr),
                                EVP_PKEY_free, "read the key");
    return key.get();
}

std::string readCertificate()
{
    const auto certificate = own(PEM_read_bio_X509(openPem(CertificateFile).get(), nullptr, nullptr, nullptr),
                                 X509_free, "read the certificate");
    // The first call only measures the encoding. The second writes it and moves the pointer it is
    // given to the end, which is why it gets a pointer of its own.
    std::string der(i2d_X509(certificate.get(), nullptr), '\0');
    unsigned char* end = out(der);
    i2d_X509(certificate.get(), &end);
    return der;
}

} // namespace

std::string randomBytes(size_t count)
{
    std::string bytes(count, '\0');
    check(RAND_bytes(out(bytes), count) == 1, "draw random bytes");
    return bytes;
}

const std::string& certificateDer()
{
    static const std::string der = readCertificate();
    return der;
}

std::string signSha512(std::string_view message)
{
    const auto context = own(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(LargestKeyResult, '\0');
    // Goes in as the room available and comes back as the signature's length, to which the buffer
    // is then cut.
    size_t size = signature.size();
    check(EVP_DigestSignInit(context.get(), nullptr, EVP_sha512(), nullptr, identityKey()) == 1
              && EVP_DigestSign(context.get(), out(signature), &size, in(message), message.size()) == 1,
          "sign");
    return signature.substr(0, size);
}

MaybeBytes decryptRsaPkcs1(std::string_view block)
{
    const auto context = own(EVP_PKEY_CTX_new(identityKey(), nullptr), EVP_PKEY_CTX_free);
    check(EVP_PKEY_decrypt_init(context.get()) == 1
              && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1,
          "set up RSA");
    std::string plain(LargestKeyResult, '\0');
    size_t size = plain.size();
    // The block is the host's, so a failure here gives no value, whereas a failed set-up above
    // throws.
    if (EVP_PKEY_decrypt(context.get(), out(plain), &size, in(block), block.size()) != 1)
        return std::nullopt;
    return plain.substr(0, size);
}

MaybeBytes decryptAes256Cbc(std::string_view key, std::string_view iv, std::string_view cipherText)
{
    const auto context = own(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string plain(cipherText.size() + EVP_MAX_BLOCK_LENGTH, '\0');
    int size = 0;
    int lastSize = 0;
    // OpenSSL reads 32 key bytes without knowing how many there are, so the size is checked first;
    // the IV must be 16 bytes, which the caller ensures. The last step checks and strips the
    // padding: 80 bytes of cipher text that end in a full block of padding give 64.
    if (key.size() != AesKeySize
        || EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, in(key), in(iv)) != 1
        || EVP_DecryptUpdate(context.get(), out(plain), &size, in(cipherText), cipherText.size()) != 1
        || EVP_DecryptFinal_ex(context.get(), out(plain) + size, &lastSize) != 1)
        return std::nullopt;
    return plain.substr(0, size + lastSize);
}

EcdhKey::EcdhKey()
    : m_key(own(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"), EVP_PKEY_free, "make a key pair"))
{
}

std::string EcdhKey::publicPoint() const
{
    std::string point(LargestKeyResult, '\0');
    size_t size = 0;
    check(EVP_PKEY_get_octet_string_param(m_key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out(point),
                                          point.size(), &size)
              == 1,
          "export a point");
    return point.substr(0, size);
}

MaybeBytes EcdhKey::sharedSecret(std::string_view peerPoint) const
{
    const auto peer = own(EVP_PKEY_new(), EVP_PKEY_free);
    const auto context = own(EVP_PKEY_CTX_new(m_key.get(), nullptr), EVP_PKEY_CTX_free);
    // The peer key needs the curve before it can take a point, so the parameters are copied from
    // the own key first.
    check(EVP_PKEY_copy_parameters(peer.get(), m_key.get()) == 1 && EVP_PKEY_derive_init(context.get()) == 1,
          "set up ECDH");

    std::string secret(LargestKeyResult, '\0');
    size_t size = secret.size();
    if (EVP_PKEY_set1_encoded_public_key(peer.get(), in(peerPoint), peerPoint.size()) != 1
        || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1
        || EVP_PKEY_derive(context.get(), out(secret), &size) != 1)
        return std::nullopt;
    secret.resize(size);
    // A 48-byte secret that starts with two zero bytes shrinks to 46. The host has to drop them
    // too, or the two keys would differ.
    return secret.erase(0, secret.find_first_not_of('\0'));
}

PacketCipher::PacketCipher(std::string_view key, std::string_view firstIv)
    : m_context(own(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free)), m_iv(firstIv.substr(0, IvSize))
{
    // A longer key is accepted, but only its first 32 bytes are used. The IV is left out because
    // transform sets it for each packet.
    check(key.size() >= AesKeySize
              && EVP_EncryptInit_ex(m_context.get(), EVP_aes_256_gcm(), nullptr, in(key), nullptr) == 1,
          "set up AES-GCM");
}

std::string PacketCipher::transform(std::string_view input, bool encrypt)
{
    std::string output(input.size(), '\0');
    int size = 0;
    // Passing no cipher and no key keeps those from the constructor and sets just the IV and the
    // direction. GCM output is as long as its input, so the buffer needs no extra room.
    check(EVP_CipherInit_ex(m_context.get(), nullptr, nullptr, nullptr, in(m_iv), encrypt) == 1
              && EVP_CipherUpdate(m_context.get(), out(output), &size, in(input), input.size()) == 1,
          "run AES-GCM");

    // Counts with the lowest byte first: FF 00 00 00 becomes 00 01 00 00. The first eight bytes of
    // the IV stay fixed. This happens before a tag is checked, so a packet that fails its check
    // still uses up an IV.
    for (size_t i = IvSize - CounterSize; i < IvSize; ++i) {
        if (++out(m_iv)[i] != 0)
            break;
    }
    return output;
}

std::string PacketCipher::seal(std::string_view plainText)
{
    const std::string cipherText = transform(plainText, /*encrypt=*/true);
    std::string tag(TagSize, '\0');
    int none = 0;
    // The tag exists only after the final call, which itself writes nothing in GCM. Sealing 100
    // bytes gives 116.
    check(EVP_CipherFinal_ex(m_context.get(), out(tag), &none) == 1
              && EVP_CIPHER_CTX_ctrl(m_context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag.data()) == 1,
          "make a tag");
    return cipherText + tag;
}

MaybeBytes PacketCipher::open(std::string_view sealed)
{
    if (sealed.size() < TagSize)
        return std::nullopt;
    std::string tag(sealed.substr(sealed.size() - TagSize));
    std::string plainText = transform(sealed.substr(0, sealed.size() - TagSize), /*encrypt=*/false);
    int none = 0;
    // The expected tag must be set before the final call, as that call does the comparison. Until
    // it succeeds the plain text is unverified, so it is not handed out on failure.
    if (EVP_CIPHER_CTX_ctrl(m_context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) != 1
        || EVP_CipherFinal_ex(m_context.get(), out(tag), &none) != 1)
        return std::nullopt;
    return plainText;
}

} // namespace wexosim::crypto
