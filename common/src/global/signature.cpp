#include "cryptolibrary.h"
#include "logger.h"
#include "namedpath.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <unistd.h>

// A signature file is a text header that holds the signature, then a marker and further bytes. What is
// signed is the marker with those bytes, followed by the beginning of the file to verify.

namespace {

constexpr int RsaKeyType = 6;
constexpr qint64 MaxSignedBytes = 32 * 1024 * 1024;
constexpr qint64 PieceBytes = 16 * 1024;
constexpr char Marker[] = "ZQVIMAGE"; // Its NUL is part of it.

template <typename Object>
using Owned = std::unique_ptr<Object, void (*)(Object*)>;

struct SignatureFile
{
    QByteArray signature;
    QByteArray signedPart;
};

bool fail(const QString& reason)
{
    LOG_ERROR(reason);
    return false;
}

bool readRsaKey(const QString& path, bool publicKeyForm, Owned<rsa_st>& key)
{
    key.reset(g_OpenSSL_fptr_RSA_new());
    if (!key)
        return fail("Unable to initialize RSA structure");
    int descriptor = -1;
    if (QString refusal; openNamedFileToRead(path, descriptor, refusal) != NamedRead::Done) {
        LOG_ERROR(refusal);
        return fail("Unable to find WEXO.rsa public key file");
    }
    const std::unique_ptr<FILE, int (*)(FILE*)> file(fdopen(descriptor, "rb"), std::fclose);
    if (!file) {
        close(descriptor);
        return fail("Unable to find WEXO.rsa public key file");
    }

    // The reader may replace the structure that it is given.
    const PemKeyReader read =
        publicKeyForm ? g_OpenSSL_fptr_PEM_read_RSA_PUBKEY : g_OpenSSL_fptr_PEM_read_RSAPublicKey;
    rsa_st* structure = key.release();
    const bool wasRead = read(file.get(), &structure, nullptr, nullptr) != nullptr;
    key.reset(structure);
    return wasRead || fail(QString("Unable to read a public key from %1").arg(path));
}

bool loadPublicKey(const QString& path, bool publicKeyForm, Owned<evp_pkey_st>& key)
{
    Owned<rsa_st> rsa(nullptr, g_OpenSSL_fptr_RSA_free);
    if (!readRsaKey(path, publicKeyForm, rsa))
        return false;
    key.reset(g_OpenSSL_fptr_EVP_PKEY_new());
    if (!key || g_OpenSSL_fptr_EVP_PKEY_assign(key.get(), RsaKeyType, rsa.get()) != CryptoSuccess)
        return fail("Unable to initialize EVP_PKEY structure");
    rsa.release(); // The key object owns it now.
    return true;
}

/// Empty when the header holds none.
QByteArray signatureIn(const QByteArray& header)
{
    const QByteArray label = "Signature: ";
    const int labelStart = header.indexOf(label);
    const int start = labelStart + label.size();
    const int lineBreak = header.lastIndexOf("Fingerprint Length") - 1;
    if (labelStart < 0 || lineBreak < start)
        return {};
    return QByteArray::fromBase64(header.mid(start, lineBreak - start));
}

bool readSignatureFile(const QString& path, SignatureFile& parts)
{
    QByteArray content;
    if (QString refusal; readNamedFile(path, MaxSignedBytes, content, refusal) != NamedRead::Done)
        return fail(QString("Error opening the hash signature file at %1: %2").arg(path, refusal));
    const int marker = content.indexOf(QByteArray(Marker, sizeof Marker));
    const int headerSize = marker < 0 ? content.size() : marker;
    parts = {signatureIn(content.left(headerSize)), content.mid(headerSize)};
    return true;
}

bool startVerification(evp_md_ctx_st* context, evp_pkey_st* key)
{
    if (!context)
        return fail("Unable to initialize EVP context");
    const evp_md_st* sha512 = g_OpenSSL_fptr_EVP_sha512();
    const int result = g_OpenSSL_fptr_EVP_DigestVerifyInit
                           ? g_OpenSSL_fptr_EVP_DigestVerifyInit(context, nullptr, sha512, nullptr, key)
                           : g_OpenSSL_fptr_EVP_DigestInit(context, sha512, nullptr);
    return result == CryptoSuccess || fail("Verify init mdctx failed");
}

bool digest(evp_md_ctx_st* context, const char* data, qint64 size)
{
    return g_OpenSSL_fptr_EVP_DigestUpdate(context, data, size) == CryptoSuccess
           || fail("Failed to hash the data");
}

bool digestFile(evp_md_ctx_st* context, const QString& path)
{
    int descriptor = -1;
    if (QString refusal; openNamedFileToRead(path, descriptor, refusal) != NamedRead::Done)
        return fail(QString("Error in opening %1: %2").arg(path, refusal));
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        close(descriptor);
        return fail(QString("Error in opening %1").arg(path));
    }
    std::array<char, PieceBytes> piece;
    for (qint64 left = MaxSignedBytes; left > 0;) {
        const qint64 count = file.read(piece.data(), std::min(left, PieceBytes));
        if (count < 0)
            return fail("Failed to hash the data");
        if (count == 0)
            break;
        if (!digest(context, piece.data(), count))
            return false;
        left -= count;
    }
    return true;
}

bool finishVerification(evp_md_ctx_st* context, const QByteArray& signature, evp_pkey_st* key)
{
    const unsigned char* bytes = unsignedBytes(signature);
    if (g_OpenSSL_fptr_EVP_DigestVerifyFinal) {
        return g_OpenSSL_fptr_EVP_DigestVerifyFinal(context, bytes, signature.size()) == CryptoSuccess
               || fail("EVP_DigestVerifyFinal failure");
    }
    return g_OpenSSL_fptr_EVP_VerifyFinal(context, bytes, signature.size(), key) == CryptoSuccess
           || fail("EVP_VerifyFinal failure");
}

} // namespace

bool CGlobal::verifyHashSignature(const QString& fileToVerify, const QString& signatureFile,
                                  const QString& publicKeyFile, bool publicKeyForm)
{
    LOG_INFO(QString("Inside verifyHasSignature: filetobeverified=[%1], compSigpath=[%2]")
                 .arg(fileToVerify, signatureFile));
    // The library is bound as a whole, so one entry point stands for all.
    if (!g_OpenSSL_fptr_RSA_new)
        return fail("OpenSSL RSA_new function pointer is  NULL");

    Owned<evp_pkey_st> key(nullptr, g_OpenSSL_fptr_EVP_PKEY_free);
    if (!loadPublicKey(publicKeyFile, publicKeyForm, key))
        return false;

    const Owned<evp_md_ctx_st> context(g_OpenSSL_fptr_EVP_MD_CTX_create(), g_OpenSSL_fptr_EVP_MD_CTX_destroy);
    SignatureFile parts;
    return startVerification(context.get(), key.get()) && readSignatureFile(signatureFile, parts)
           && digest(context.get(), parts.signedPart.constData(), parts.signedPart.size())
           && digestFile(context.get(), fileToVerify)
           && finishVerification(context.get(), parts.signature, key.get());
}
