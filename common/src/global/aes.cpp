#include "cryptolibrary.h"
#include "logger.h"
#include "retcode.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

// Two formats, both AES in CBC mode with a zero initialisation vector, and both fixed to the byte: the
// update manager reads the one, and stored credentials are in the other.
//
// 128-bit: a block of 16 bytes p, the text, then p bytes p, where p (0 to 15) fills the last block.
// 256-bit: the text, then p bytes p, where p (0 to 31) makes the length a multiple of 32.

namespace {

constexpr int BlockBytes = 16;
constexpr int Key128Bytes = 16;
constexpr int Key256Bytes = 32;
constexpr int Unit256Bytes = 32;

using MaybeBytes = std::optional<QByteArray>;

/// One key size in one direction.
struct Cipher
{
    int keyBytes;
    bool (*init)(const unsigned char*, evp_cipher_ctx_st*);
    unsigned char* (*update)(evp_cipher_ctx_st*, const unsigned char*, int*);
};

constexpr Cipher Encrypt128{Key128Bytes, CGlobal::evp_aes_encrypt128_init, CGlobal::evp_aes_encrypt_any_cbc};
constexpr Cipher Decrypt128{Key128Bytes, CGlobal::evp_aes_decrypt128_init, CGlobal::evp_aes_decrypt_any_cbc};
constexpr Cipher Encrypt256{Key256Bytes, CGlobal::evp_aes_encrypt256_init, CGlobal::evp_aes_encrypt_any_cbc};
constexpr Cipher Decrypt256{Key256Bytes, CGlobal::evp_aes_decrypt256_init, CGlobal::evp_aes_decrypt_any_cbc};

template <typename Pointer>
bool isBound(Pointer function, const char* name)
{
    if (!function)
        LOG_ERROR(QString("OpenSSL %1 call failed").arg(name));
    return function != nullptr;
}

bool initContext(CipherInit init, CipherGetter cipher, const unsigned char* key, evp_cipher_ctx_st* context)
{
    constexpr unsigned char ZeroIv[BlockBytes] = {};
    // With its own padding on, the library would hold back the last block of a decryption.
    return init(context, cipher(), nullptr, key, ZeroIv) == CryptoSuccess
           && g_OpenSSL_fptr_EVP_CIPHER_CTX_set_padding(context, 0) == CryptoSuccess;
}

unsigned char* updateContext(CipherUpdate update, evp_cipher_ctx_st* context, const unsigned char* in,
                             int* len)
{
    auto out = std::make_unique<unsigned char[]>(*len + BlockBytes);
    return update(context, out.get(), len, in, *len) == CryptoSuccess ? out.release() : nullptr;
}

QByteArray fromHex(const QByteArray& text)
{
    long length = text.size();
    const std::unique_ptr<char[]> bytes(CGlobal::hexDecode(text.constData(), length));
    return QByteArray(bytes.get(), static_cast<int>(length));
}

/// Digits beyond the key's size are ignored. Anything but a digit is refused: read as 0, it would
/// quietly give a weak key.
MaybeBytes decodeKey(const QByteArray& hexKey, int keyBytes)
{
    const QByteArray digits = hexKey.left(2 * keyBytes);
    const auto isDigit = [](unsigned char c) { return std::isxdigit(c) != 0; };
    if (digits.size() < 2 * keyBytes || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    return fromHex(digits);
}

/// Runs whole blocks through the cipher.
MaybeBytes transform(const Cipher& cipher, const QByteArray& blocks, const QByteArray& hexKey)
{
    const MaybeBytes key = decodeKey(hexKey, cipher.keyBytes);
    if (!key || !isBound(g_OpenSSL_fptr_EVP_CIPHER_CTX_new, "EVP_CIPHER_CTX_new"))
        return std::nullopt;
    const std::unique_ptr<evp_cipher_ctx_st, void (*)(evp_cipher_ctx_st*)> context(
        g_OpenSSL_fptr_EVP_CIPHER_CTX_new(), g_OpenSSL_fptr_EVP_CIPHER_CTX_free);
    if (!context || !cipher.init(unsignedBytes(*key), context.get()))
        return std::nullopt;

    int length = blocks.size();
    const std::unique_ptr<unsigned char[]> out(cipher.update(context.get(), unsignedBytes(blocks), &length));
    if (!out || length != blocks.size())
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(out.get()), length);
}

char paddingFor(const QByteArray& plain, int unit)
{
    return static_cast<char>((unit - plain.size() % unit) % unit);
}

MaybeBytes encrypt128(const QByteArray& plain, const QByteArray& hexKey)
{
    const char padding = paddingFor(plain, BlockBytes);
    return transform(Encrypt128, QByteArray(BlockBytes, padding) + plain + QByteArray(padding, padding),
                     hexKey);
}

/// Gives the plain text, filled up with zero bytes to the length of the cipher text.
MaybeBytes decrypt128(const QByteArray& cipher, const QByteArray& hexKey)
{
    if (cipher.isEmpty() || cipher.size() % BlockBytes != 0)
        return std::nullopt;
    MaybeBytes plain = transform(Decrypt128, cipher, hexKey);
    if (!plain)
        return std::nullopt;
    const char padding = plain->back();
    if (padding > 0 && padding <= BlockBytes && plain->endsWith(QByteArray(padding, padding)))
        plain->chop(padding);
    return plain->mid(BlockBytes).leftJustified(cipher.size(), '\0');
}

MaybeBytes encrypt256(const QByteArray& plain, const QByteArray& hexKey)
{
    const char padding = paddingFor(plain, Unit256Bytes);
    return transform(Encrypt256, plain + QByteArray(padding, padding), hexKey);
}

MaybeBytes decrypt256KeepingPadding(const QByteArray& cipher, const QByteArray& hexKey)
{
    if (cipher.size() % Unit256Bytes != 0)
        return std::nullopt;
    return transform(Decrypt256, cipher, hexKey);
}

MaybeBytes decrypt256(const QByteArray& cipher, const QByteArray& hexKey)
{
    MaybeBytes plain = decrypt256KeepingPadding(cipher, hexKey);
    if (!plain || plain->isEmpty())
        return plain;
    if (const char padding = plain->back(); padding > 0 && padding < Unit256Bytes)
        plain->chop(padding);
    return plain;
}

/// Gives one of the operations above the interface of raw buffers.
bool onRawBuffer(MaybeBytes (*operation)(const QByteArray&, const QByteArray&), const char* in,
                 const char* hexKey, char*& out, long& len)
{
    const MaybeBytes result =
        in && len >= 0 ? operation(QByteArray(in, static_cast<int>(len)), hexKey) : std::nullopt;
    out = nullptr;
    len = 0;
    if (!result)
        return false;
    len = result->size();
    out = new char[len];
    std::copy(result->begin(), result->end(), out);
    return true;
}

} // namespace

int CGlobal::encrypt(const QString& data, QString& out, const QString& hexKey)
{
    if (hexKey.isEmpty())
        return RetCode::Failed;
    const MaybeBytes cipher = encrypt128(data.toLatin1(), hexKey.toLatin1());
    if (!cipher) {
        LOG_INFO("Data encryption failed");
        return RetCode::Failed;
    }
    LOG_INFO(QString("Data encryption success return buffer size is %1").arg(cipher->size()));
    out = cipher->toHex();
    return RetCode::Ok;
}

bool CGlobal::encryptAES256(const QString& data, const QString& hexKey, QString& out, bool dataIsHex)
{
    const MaybeBytes cipher = encrypt256(dataIsHex ? fromHex(data.toUtf8()) : data.toUtf8(), hexKey.toUtf8());
    if (!cipher) {
        LOG_INFO("Encryption failed");
        return false;
    }
    out = cipher->toHex();
    return true;
}

bool CGlobal::decryptAES256(const QString& hexCipher, const QString& hexKey, QString& out, bool hexOut)
{
    const MaybeBytes plain = decrypt256(fromHex(hexCipher.toUtf8()), hexKey.toUtf8());
    if (!plain) {
        LOG_INFO("Decryption failed.");
        return false;
    }
    out = QString::fromUtf8(hexOut ? plain->toHex() : *plain);
    return true;
}

bool CGlobal::decryptAES256Unpadded(const QString& hexCipher, const QString& hexKey, QString& hexOut)
{
    const MaybeBytes plain = decrypt256KeepingPadding(fromHex(hexCipher.toUtf8()), hexKey.toUtf8());
    if (!plain)
        return false;
    hexOut = plain->toHex();
    return true;
}

bool CGlobal::cbcEncrypt(const char* plain, const char* hexKey, char*& out, long& len)
{
    return onRawBuffer(encrypt128, plain, hexKey, out, len);
}

bool CGlobal::cbcDecrypt(const char* cipher, const char* hexKey, char*& out, long& len)
{
    return onRawBuffer(decrypt128, cipher, hexKey, out, len);
}

bool CGlobal::cbcEncrypt256(const char* plain, const char* hexKey, char*& out, long& len)
{
    return onRawBuffer(encrypt256, plain, hexKey, out, len);
}

bool CGlobal::cbcDecrypt256(const char* cipher, const char* hexKey, char*& out, long& len)
{
    return onRawBuffer(decrypt256, cipher, hexKey, out, len);
}

bool CGlobal::evp_aes_encrypt128_init(const unsigned char* key, evp_cipher_ctx_st* ctx)
{
    return isBound(g_OpenSSL_fptr_EVP_EncryptInit_ex, "EVP_EncryptInit_ex")
           && initContext(g_OpenSSL_fptr_EVP_EncryptInit_ex, g_OpenSSL_fptr_EVP_aes_128_cbc, key, ctx);
}

bool CGlobal::evp_aes_decrypt128_init(const unsigned char* key, evp_cipher_ctx_st* ctx)
{
    return isBound(g_OpenSSL_fptr_EVP_DecryptInit_ex, "EVP_DecryptInit_ex")
           && initContext(g_OpenSSL_fptr_EVP_DecryptInit_ex, g_OpenSSL_fptr_EVP_aes_128_cbc, key, ctx);
}

bool CGlobal::evp_aes_encrypt256_init(const unsigned char* key, evp_cipher_ctx_st* ctx)
{
    return isBound(g_OpenSSL_fptr_EVP_EncryptInit_ex, "EVP_EncryptInit_ex")
           && initContext(g_OpenSSL_fptr_EVP_EncryptInit_ex, g_OpenSSL_fptr_EVP_aes_256_cbc, key, ctx);
}

bool CGlobal::evp_aes_decrypt256_init(const unsigned char* key, evp_cipher_ctx_st* ctx)
{
    return isBound(g_OpenSSL_fptr_EVP_DecryptInit_ex, "EVP_DecryptInit_ex")
           && initContext(g_OpenSSL_fptr_EVP_DecryptInit_ex, g_OpenSSL_fptr_EVP_aes_256_cbc, key, ctx);
}

unsigned char* CGlobal::evp_aes_encrypt_any_cbc(evp_cipher_ctx_st* ctx, const unsigned char* in, int* len)
{
    if (!isBound(g_OpenSSL_fptr_EVP_EncryptUpdate, "EVP_EncryptUpdate")
        || g_OpenSSL_fptr_EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr) != CryptoSuccess)
        return nullptr;
    return updateContext(g_OpenSSL_fptr_EVP_EncryptUpdate, ctx, in, len);
}

unsigned char* CGlobal::evp_aes_decrypt_any_cbc(evp_cipher_ctx_st* ctx, const unsigned char* in, int* len)
{
    if (!isBound(g_OpenSSL_fptr_EVP_DecryptUpdate, "EVP_DecryptUpdate")
        || g_OpenSSL_fptr_EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr) != CryptoSuccess)
        return nullptr;
    return updateContext(g_OpenSSL_fptr_EVP_DecryptUpdate, ctx, in, len);
}
