#pragma once

// The credentials with which this process logs its secured channels in. They are registered from one
// thread, apply to channels opened (or reopened) afterwards, and last until the next registration or the
// last QoltTerminate. Results are the error numbers of qolt.h.

#include <cstdint>

enum CREDENTIALTYPE : std::uint32_t {
    CredentialsDefault = 0,
    CredentialsNone = 1,
    CredentialsSystemService = 2,
    CredentialsStored = 3,      ///< not supported
    CredentialsPlain = 4,       ///< user name and password as they are typed
    CredentialsEncoded = 5,     ///< user name and password from EncodeCredentialData
    CredentialsCertificate = 6, ///< not supported
    CredentialsSmartCard = 7,   ///< not supported
};

struct CREDENTIALS
{
    CREDENTIALTYPE Type = CredentialsDefault;
    const char* pszUserName = nullptr;
    const char* pszPassword = nullptr;
    const void* pCertificate = nullptr;
    std::uint32_t CertificateSize = 0;
    const void* pPrivateKey = nullptr;
    std::uint32_t PrivateKeySize = 0;
};

/// The check word of an encoded credential starts from the seed; each byte multiplies it by the factor
/// and is added. Saved credentials files depend on both.
inline constexpr std::uint32_t CredentialCheckSeed = 5381;
inline constexpr std::uint32_t CredentialCheckFactor = 33;

extern "C" {

/// Registers a copy. A refused call leaves no credentials registered.
int QoltUseCredentials(const CREDENTIALS* credentials);
/// True when credentials are registered or security is disabled; false for a processor without security.
bool QoltHasCredentials();
/// True when Wexo turned down the registered user name and password, at a channel's login or at a
/// Redfish session's (the memory of wexoaway.h). No channel logs in while it holds; every registration
/// clears it.
bool QoltWasLoginRefused();
/// Logs a channel of its own in: 0 when the processor accepts, EACCES when it does not.
int QoltVerifyCredentials();
int QoltGetUserPrivileges(unsigned* privileges);

/// Releases what `credentials` held (so pass an empty or a loaded one) and fills it from the file. The
/// caller releases it with QoltFreeLoadedCredentials.
int QoltLoadCredentialsFromFile(CREDENTIALS* credentials, const char* fileName);
/// Writes a user name and password in the encoded form, readable by the owner alone.
int QoltSaveCredentialsToFile(const CREDENTIALS* credentials, const char* fileName);
void QoltFreeLoadedCredentials(CREDENTIALS* credentials);
/// Wipes and frees the members, which must come from this library, and empties the structure.
void FreeCredentialData(CREDENTIALS* credentials);

/// A self-checking scramble as Base64 text, different at each call. It keeps a secret from a casual look
/// and is no encryption. Null for a null or empty text.
char* EncodeCredentialData(const char* text);
/// Null unless `encoded` came from EncodeCredentialData.
char* DecodeCredentialData(const char* encoded);
/// Wipes and frees the result (a malloc block) of either; ignores null.
void FreeCredentialDataBuffer(char* text);
/// A value of rand() whose low byte is not zero.
int RandomByte();
}
