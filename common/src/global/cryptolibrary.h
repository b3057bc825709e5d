#pragma once

#include "global.h"

// The entry points of the host's libcrypto, for the sources of this folder only. Qarn does not link
// the library, because its version differs from one ESXi release to the next.
//
// CGlobal::setupCryptoLibraryFunctions() binds them all or none, except that of the two ways to verify
// a signature only the one that the library offers is bound.

inline void* g_openSSLHandle;

inline void* g_OpenSSL_fptr_AES_set_decrypt_key;
inline void* g_OpenSSL_fptr_AES_set_encrypt_key;
inline void* g_OpenSSL_fptr_AES_cbc_encrypt;

using PemKeyReader = rsa_st* (*)(FILE*, rsa_st**, void* passwordCallback, void* userData);
inline rsa_st* (*g_OpenSSL_fptr_RSA_new)();
inline void (*g_OpenSSL_fptr_RSA_free)(rsa_st*);
inline PemKeyReader g_OpenSSL_fptr_PEM_read_RSA_PUBKEY;
inline PemKeyReader g_OpenSSL_fptr_PEM_read_RSAPublicKey;
inline evp_pkey_st* (*g_OpenSSL_fptr_EVP_PKEY_new)();
inline void (*g_OpenSSL_fptr_EVP_PKEY_free)(evp_pkey_st*);
inline int (*g_OpenSSL_fptr_EVP_PKEY_assign)(evp_pkey_st*, int type, void* key);

inline evp_md_ctx_st* (*g_OpenSSL_fptr_EVP_MD_CTX_create)();
inline void (*g_OpenSSL_fptr_EVP_MD_CTX_destroy)(evp_md_ctx_st*);
inline const evp_md_st* (*g_OpenSSL_fptr_EVP_sha512)();
inline int (*g_OpenSSL_fptr_EVP_DigestUpdate)(evp_md_ctx_st*, const void*, size_t);

inline int (*g_OpenSSL_fptr_EVP_DigestVerifyInit)(evp_md_ctx_st*, void* keyContext, const evp_md_st*,
                                                  void* engine, evp_pkey_st*);
inline int (*g_OpenSSL_fptr_EVP_DigestVerifyFinal)(evp_md_ctx_st*, const unsigned char*, size_t);
inline int (*g_OpenSSL_fptr_EVP_DigestInit)(evp_md_ctx_st*, const evp_md_st*, void* engine);
inline int (*g_OpenSSL_fptr_EVP_VerifyFinal)(evp_md_ctx_st*, const unsigned char*, unsigned, evp_pkey_st*);

using CipherGetter = const evp_cipher_st* (*)();
using CipherInit = int (*)(evp_cipher_ctx_st*, const evp_cipher_st*, void* engine, const unsigned char* key,
                           const unsigned char* iv);
using CipherUpdate = int (*)(evp_cipher_ctx_st*, unsigned char* out, int* outLength, const unsigned char* in,
                             int inLength);
inline evp_cipher_ctx_st* (*g_OpenSSL_fptr_EVP_CIPHER_CTX_new)();
inline void (*g_OpenSSL_fptr_EVP_CIPHER_CTX_free)(evp_cipher_ctx_st*);
inline int (*g_OpenSSL_fptr_EVP_CIPHER_CTX_set_padding)(evp_cipher_ctx_st*, int on);
inline CipherInit g_OpenSSL_fptr_EVP_EncryptInit_ex;
inline CipherInit g_OpenSSL_fptr_EVP_DecryptInit_ex;
inline CipherGetter g_OpenSSL_fptr_EVP_aes_256_cbc;
inline CipherGetter g_OpenSSL_fptr_EVP_aes_128_cbc;
inline CipherUpdate g_OpenSSL_fptr_EVP_EncryptUpdate;
inline CipherUpdate g_OpenSSL_fptr_EVP_DecryptUpdate;

/// What the library's functions return on success.
inline constexpr int CryptoSuccess = 1;

inline const unsigned char* unsignedBytes(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}
