// The process's registered credentials, and the credentials file.

#include "bytes.h"
#include "channelstate.h"
#include "debuglog.h"
#include "securitymodule.h"
#include "stdiofile.h"
#include "umemory.h"
#include "wexoaway.h"
#include "zqvsrvfiles.h"
#include "zqvsrvtext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace QOLTSEC;
using namespace zqvsrv;
using QOLT::RefuseParameter;

namespace {

// Mode 0600: the file holds a password, so neither the group nor others may read it.
constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;

// FreeCredentialData frees the two texts only for these types, so Type must already be one of them
// when a text is stored, or the text leaks.
bool HasPassword(const CREDENTIALS& credentials)
{
    return credentials.Type == CredentialsPlain || credentials.Type == CredentialsEncoded;
}

/// Null for a value that cannot be encoded.
CredentialText EncodedCopy(CREDENTIALTYPE type, const char* value)
{
    // Both branches allocate, so the result never aliases the caller's text. A text that is
    // already encoded is merely duplicated, since encoding it again would leave it encoded after
    // the single decoding done at login.
    return CredentialText(type == CredentialsPlain ? EncodeCredentialData(value) : ustrdup(value));
}

// CREDENTIALS points to const so that a caller can pass its own texts; those freed here are the library's.
void ReplaceText(const char*& member, const char* text)
{
    // Freeing the old text first means that a directive repeated in a credentials file leaks
    // nothing, and the last one wins. The new text must be a buffer that the member may own, or
    // null.
    FreeCredentialDataBuffer(const_cast<char*>(member));
    member = text;
}

void FreeBytes(const void* bytes, std::size_t size)
{
    // The wipe comes before the free because a private key would otherwise linger in the heap. The
    // size must therefore still be the one the buffer was stored with.
    if (bytes != nullptr)
        Wipe(const_cast<void*>(bytes), size, /*pattern=*/0);
    ufree(const_cast<void*>(bytes));
}

int RegisterPassword(const CREDENTIALS& given, CREDENTIALS& registered)
{
    // QoltUseCredentials has dropped the previous registration by now, so a missing name or
    // password leaves the process with neither the old credentials nor the new.
    if (given.pszUserName == nullptr)
        return RefuseParameter("QoltUseCredentials", "pszUserName == NULL");
    if (given.pszPassword == nullptr)
        return RefuseParameter("QoltUseCredentials", "pszPassword == NULL");
    DEBUG_INFO("QoltUseCredentials: CredentialType = User name and password");
    // Plain credentials are registered as encoded too, because EncodedCopy converts them.
    // QoltSec_Authenticate therefore has a single password type to handle.
    registered.Type = CredentialsEncoded;
    // The release hands the buffer over to the registration, where it stays until
    // FreeCredentialData frees it.
    registered.pszUserName = EncodedCopy(given.Type, given.pszUserName).release();
    registered.pszPassword = EncodedCopy(given.Type, given.pszPassword).release();
    return 0;
}

int RefuseCertificate(const CREDENTIALS& given)
{
    // The flag is true when the part is missing. The first match is the one reported: a zero size
    // together with a null pointer is refused for the size.
    const std::pair<bool, const char*> faults[] = {
        {given.CertificateSize == 0, "CertificateSize == 0"},
        {given.pCertificate == nullptr, "pCertificate == 0"},
        {given.PrivateKeySize == 0, "PrivateKeyeSize == 0"},
        {given.pPrivateKey == nullptr, "pPrivateKey == 0"},
    };
    for (const auto& [present, reason] : faults) {
        if (present)
            return RefuseParameter("QoltUseCredentials", reason);
    }
    // Even a complete certificate ends here, and nothing of it has been copied into the
    // registration.
    DEBUG_ERROR("QoltUseCredentials: Certificate credentials aren't supported");
    return EOPNOTSUPP;
}

// Keys and formats match in any case. An unknown key or format is logged and skipped, so it does
// not make the load fail. The format only sets Type and leaves the texts as they were read, so
// credfmt may stand before or after user and password.
void ApplyDirective(CREDENTIALS& credentials, const char* key, const char* value)
{
    if (EqualsIgnoringCase(key, "user"))
        ReplaceText(credentials.pszUserName, ustrdup(value));
    else if (EqualsIgnoringCase(key, "password"))
        ReplaceText(credentials.pszPassword, ustrdup(value));
    else if (!EqualsIgnoringCase(key, "credfmt"))
        DEBUG_ERROR("QoltLoadCredentialsFromFile: Invalid directive");
    else if (EqualsIgnoringCase(value, "plain"))
        credentials.Type = CredentialsPlain;
    else if (EqualsIgnoringCase(value, "encoded"))
        credentials.Type = CredentialsEncoded;
    else
        DEBUG_ERROR("QoltLoadCredentialsFromFile: Invalid credential format");
}

StdioFile CreatePrivateFile(const char* fileName)
{
    const int descriptor = open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, OwnerOnly);
    if (descriptor < 0)
        return nullptr;
    // The mode given to open does not reach a file that exists already.
    struct stat existing = {};
    // A new file already has the mode, but one that existed keeps its old mode until fchmod.
    // Anything but a regular file, such as a terminal or a pipe, keeps its own mode. If the mode
    // can't be set, no stream is opened and no password gets written.
    const bool isPrivate = fstat(descriptor, &existing) == 0
                           && (!S_ISREG(existing.st_mode) || fchmod(descriptor, OwnerOnly) == 0);
    StdioFile file(isPrivate ? fdopen(descriptor, "w") : nullptr);
    // A stream that was opened owns the descriptor and closes it; only without one must it be
    // closed here.
    if (!file)
        close(descriptor);
    return file;
}

bool WriteCredentials(StdioFile file, const CREDENTIALS& credentials)
{
    const CredentialText userName = EncodedCopy(credentials.Type, credentials.pszUserName);
    const CredentialText password = EncodedCopy(credentials.Type, credentials.pszPassword);
    // The format is encoded whatever the given type was, because both texts went through
    // EncodedCopy. Loading the file again thus yields CredentialsEncoded.
    const int written = std::fprintf(file.get(),
                                     "# Management processor credentials\n"
                                     "credfmt=encoded\n"
                                     "user=%s\n"
                                     "password=%s\n",
                                     OrEmpty(userName.get()), OrEmpty(password.get()));
    // Buffered output may reach the disk only at the close, so a full disk can show up there
    // first. The close stands on the left so that it runs even when fprintf has failed.
    return CloseChecked(std::move(file)) && written > 0;
}

} // namespace

int QoltUseCredentials(const CREDENTIALS* credentials)
{
    if (credentials == nullptr)
        return RefuseParameter(__func__, "pCredentials == NULL");
    CREDENTIALS& registered = TheModule().credentials;
    // The old registration goes before the new type is looked at, so a call that fails leaves no
    // credentials behind. Zero privileges make QoltGetUserPrivileges ask again, and forgetting the
    // refusal lets LoginWithEncodedPassword send the new password.
    FreeCredentialData(&registered);
    TheModule().privileges = 0;
    QOLT::ForgetRefusedLogin();

    switch (credentials->Type) {
    case CredentialsDefault:
        DEBUG_INFO("QoltUseCredentials: CredentialType = Default");
        // Default is stored as None, which lets QoltHasCredentials tell a caller's explicit choice
        // from no registration at all.
        registered.Type = CredentialsNone;
        return 0;
    case CredentialsNone:
        DEBUG_INFO("QoltUseCredentials: CredentialType = None");
        registered.Type = CredentialsNone;
        return 0;
    case CredentialsSystemService:
        DEBUG_INFO("QoltUseCredentials: CredentialType = System service");
        registered.Type = CredentialsSystemService;
        return 0;
    case CredentialsStored:
        DEBUG_ERROR("QoltUseCredentials: Stored credentials aren't supported on this OS");
        return EOPNOTSUPP;
    case CredentialsPlain:
    case CredentialsEncoded:
        return RegisterPassword(*credentials, registered);
    case CredentialsCertificate:
        return RefuseCertificate(*credentials);
    case CredentialsSmartCard:
        DEBUG_ERROR("QoltUseCredentials: Smart Card credentials aren't supported");
        return EOPNOTSUPP;
    }
    DEBUG_ERROR("QoltUseCredentials: Invalid credential type (%d)", static_cast<int>(credentials->Type));
    return EINVAL;
}

bool QoltWasLoginRefused()
{
    return QOLT::WexoAway().cause == QOLT::AwayCause::LoginRefused;
}

bool QoltHasCredentials()
{
    const Module& module = TheModule();
    // With the module disabled the answer is yes, whatever has been registered.
    if (module.disabled)
        return true;
    return !module.status.PredatesSecurity() && module.credentials.Type != CredentialsDefault;
}

// Type decides which members are freed, so the struct must be initialized, even before its first
// use. Clearing it afterwards leaves no pointer that a second call could free again.
void FreeCredentialData(CREDENTIALS* credentials)
{
    if (HasPassword(*credentials)) {
        ReplaceText(credentials->pszUserName, nullptr);
        ReplaceText(credentials->pszPassword, nullptr);
    } else if (credentials->Type == CredentialsCertificate) {
        FreeBytes(credentials->pCertificate, credentials->CertificateSize);
        FreeBytes(credentials->pPrivateKey, credentials->PrivateKeySize);
    }
    *credentials = {};
}

void QoltFreeLoadedCredentials(CREDENTIALS* credentials)
{
    if (credentials == nullptr)
        RefuseParameter(__func__, "pCredentials == NULL");
    else
        FreeCredentialData(credentials);
}

int QoltLoadCredentialsFromFile(CREDENTIALS* credentials, const char* fileName)
{
    if (credentials == nullptr)
        return RefuseParameter(__func__, "pCredentials == NULL");
    if (IsEmpty(fileName))
        return RefuseParameter(__func__, "pszFileName == NULL");
    TextFileReader reader;
    // Loading comes before the old contents are freed, so an unreadable file leaves the caller's
    // struct untouched.
    if (!reader.Load(fileName)) {
        DEBUG_ERROR("QoltLoadCredentialsFromFile: Can't open %s", fileName);
        return EIO;
    }

    FreeCredentialData(credentials);
    // A file without a credfmt line counts as plain. Setting Type first also lets
    // FreeCredentialData find the texts if the file proves incomplete.
    credentials->Type = CredentialsPlain;
    while (char* line = reader.ReadLine()) {
        char* key = nullptr;
        char* value = nullptr;
        if (TextFileReader::Split(line, &key, &value, '=') && *key != '#' && *key != ';')
            ApplyDirective(*credentials, key, value);
    }
    if (credentials->pszUserName != nullptr && credentials->pszPassword != nullptr)
        return 0;
    // A file with only one of the two texts gives back an empty struct, not half a login.
    FreeCredentialData(credentials);
    return EPROTO;
}

int QoltSaveCredentialsToFile(const CREDENTIALS* credentials, const char* fileName)
{
    if (credentials == nullptr)
        return RefuseParameter(__func__, "pCredentials == NULL");
    if (fileName == nullptr)
        return RefuseParameter(__func__, "pszFileName == NULL");
    // This also guards the use of the two texts below, and it runs before the file is created, so
    // a wrong type does not truncate an existing file.
    if (!HasPassword(*credentials)) {
        DEBUG_ERROR("QoltSaveCredentialsToFile: Invalid credential type");
        return EPROTO;
    }

    StdioFile file = CreatePrivateFile(fileName);
    if (!file) {
        DEBUG_ERROR("QoltSaveCredentialsToFile: Can't create %s", fileName);
        return EIO;
    }
    if (!WriteCredentials(std::move(file), *credentials)) {
        DEBUG_ERROR("QoltSaveCredentialsToFile: Can't write %s", fileName);
        return EIO;
    }
    DEBUG_INFO("QoltSaveCredentialsToFile: Saved to %s", fileName);
    return 0;
}
