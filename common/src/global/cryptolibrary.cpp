#include "cryptolibrary.h"

#include "logger.h"
#include "retcode.h"

#include <algorithm>
#include <dlfcn.h>
#include <vector>

namespace {

constexpr const char* LibraryFolders[] = {"//lib64", "//usr//lib64", QARN_MULTIARCH_LIBRARY_DIR};

/// Binds the entry points of one library, and takes them back unless told to keep them.
class Binding
{
public:
    explicit Binding(void* library) : m_library(library) {}

    ~Binding()
    {
        for (const auto& unbind : m_undo)
            unbind();
    }

    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    void keep() { m_undo.clear(); }

    /// The first name that is missing is logged, and rejects the library.
    bool bindAll()
    {
        return bindAesPrimitives() && bindKeys() && bindDigests() && bindVerification() && bindCiphers();
    }

private:
    template <typename Pointer>
    bool find(const char* name, Pointer& pointer)
    {
        pointer = reinterpret_cast<Pointer>(::dlsym(m_library, name));
        m_undo.emplace_back([&pointer] { pointer = nullptr; });
        return pointer != nullptr;
    }

    static bool reportMissing(const char* name,
                              const QString& complaint = "Unable to find symbol %1, error is [%2]")
    {
        LOG_ERROR(complaint.arg(QString(name), QString(::dlerror())));
        return false;
    }

    static void reportFallback(const char* name, const char* otherName)
    {
        LOG_INFO(QString("Unable to find symbol %1, [%2]").arg(QString(name), QString(::dlerror())));
        LOG_INFO(QString("Look for %1").arg(otherName));
    }

    template <typename Pointer>
    bool need(const char* name, Pointer& pointer)
    {
        return find(name, pointer) || reportMissing(name);
    }

    bool bindAesPrimitives()
    {
        if (!find("AES_set_decrypt_key", g_OpenSSL_fptr_AES_set_decrypt_key))
            return reportMissing("AES_set_decrypt_key", "Unable to find symbol %1, error is : [%2]");
        return need("AES_set_encrypt_key", g_OpenSSL_fptr_AES_set_encrypt_key)
               && need("AES_cbc_encrypt", g_OpenSSL_fptr_AES_cbc_encrypt);
    }

    bool bindKeys()
    {
        return need("RSA_new", g_OpenSSL_fptr_RSA_new) && need("RSA_free", g_OpenSSL_fptr_RSA_free)
               && need("PEM_read_RSA_PUBKEY", g_OpenSSL_fptr_PEM_read_RSA_PUBKEY)
               && need("PEM_read_RSAPublicKey", g_OpenSSL_fptr_PEM_read_RSAPublicKey)
               && need("EVP_PKEY_new", g_OpenSSL_fptr_EVP_PKEY_new)
               && need("EVP_PKEY_free", g_OpenSSL_fptr_EVP_PKEY_free)
               && need("EVP_PKEY_assign", g_OpenSSL_fptr_EVP_PKEY_assign);
    }

    /// OpenSSL 1.1 renamed the functions that make and release a digest context.
    bool bindDigestContext()
    {
        if (find("EVP_MD_CTX_create", g_OpenSSL_fptr_EVP_MD_CTX_create))
            return need("EVP_MD_CTX_destroy", g_OpenSSL_fptr_EVP_MD_CTX_destroy);
        reportFallback("EVP_MD_CTX_create", "EVP_MD_CTX_new");
        if (!find("EVP_MD_CTX_new", g_OpenSSL_fptr_EVP_MD_CTX_create))
            return reportMissing("EVP_MD_CTX_create");
        return need("EVP_MD_CTX_free", g_OpenSSL_fptr_EVP_MD_CTX_destroy);
    }

    bool bindDigests()
    {
        return bindDigestContext() && need("EVP_sha512", g_OpenSSL_fptr_EVP_sha512)
               && need("EVP_DigestUpdate", g_OpenSSL_fptr_EVP_DigestUpdate);
    }

    bool bindVerification()
    {
        if (find("EVP_DigestVerifyInit", g_OpenSSL_fptr_EVP_DigestVerifyInit))
            return need("EVP_DigestVerifyFinal", g_OpenSSL_fptr_EVP_DigestVerifyFinal);
        reportFallback("EVP_DigestVerifyInit", "EVP_DigestInit_ex");
        return need("EVP_DigestInit_ex", g_OpenSSL_fptr_EVP_DigestInit)
               && need("EVP_VerifyFinal", g_OpenSSL_fptr_EVP_VerifyFinal);
    }

    bool bindCiphers()
    {
        return need("EVP_CIPHER_CTX_new", g_OpenSSL_fptr_EVP_CIPHER_CTX_new)
               && need("EVP_CIPHER_CTX_free", g_OpenSSL_fptr_EVP_CIPHER_CTX_free)
               && need("EVP_CIPHER_CTX_set_padding", g_OpenSSL_fptr_EVP_CIPHER_CTX_set_padding)
               && need("EVP_EncryptInit_ex", g_OpenSSL_fptr_EVP_EncryptInit_ex)
               && need("EVP_DecryptInit_ex", g_OpenSSL_fptr_EVP_DecryptInit_ex)
               && need("EVP_aes_256_cbc", g_OpenSSL_fptr_EVP_aes_256_cbc)
               && need("EVP_aes_128_cbc", g_OpenSSL_fptr_EVP_aes_128_cbc)
               && need("EVP_EncryptUpdate", g_OpenSSL_fptr_EVP_EncryptUpdate)
               && need("EVP_DecryptUpdate", g_OpenSSL_fptr_EVP_DecryptUpdate);
    }

    void* m_library;
    std::vector<std::function<void()>> m_undo;
};

bool tryLibrary(const QString& name)
{
    void* library = ::dlopen(qUtf8Printable(name), RTLD_LAZY);
    if (!library) {
        LOG_ERROR(QString("Failed opening library %1, error is [%2]").arg(name, QString(::dlerror())));
        return false;
    }
    if (Binding binding(library); binding.bindAll()) {
        binding.keep();
        g_openSSLHandle = library;
        LOG_INFO(QString("OpenSSL library %1 on the system is going to be used").arg(name));
        return true;
    }
    if (::dlclose(library) != 0)
        LOG_ERROR(
            QString("dlclose call failed for library %1, error is : [%2]").arg(name, QString(::dlerror())));
    return false;
}

} // namespace

int CGlobal::getOpenSSLLibraries(QStringList& names)
{
    QStringList found;
    for (const char* folder : LibraryFolders)
        found << QDir(folder).entryList({"libcrypto.so.*", "libcrypto.so"}, QDir::Files);
    if (found.isEmpty())
        return RetCode::Failed;
    found.removeDuplicates();
    found.sort();
    names = found;
    return RetCode::Ok;
}

int CGlobal::setupCryptoLibraryFunctions()
{
    if (g_openSSLHandle)
        return RetCode::Ok;
    QStringList names;
    if (getOpenSSLLibraries(names) != RetCode::Ok) {
        LOG_ERROR("Failed to locate libcrypto.so or libcrypto.so.* files on the system");
        return RetCode::Failed;
    }
    // From the end, where the highest version stands.
    return std::any_of(names.crbegin(), names.crend(), tryLibrary) ? RetCode::Ok : RetCode::Failed;
}
