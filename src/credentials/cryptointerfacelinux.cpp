#include "cryptointerfacelinux.h"

#include "global.h"
#include "logger.h"
#include "retcode.h"

#include <optional>

namespace {

int fail(const QString& reason)
{
    LOG_ERROR(reason);
    return RetCode::Failed;
}

int toRetCode(bool succeeded)
{
    return succeeded ? RetCode::Ok : RetCode::Failed;
}

std::optional<QByteArray> randomBytes(int count)
{
    QFile source("/dev/urandom");
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        LOG_ERROR("Unable to open /dev/urandom to generate the key");
        return std::nullopt;
    }
    const QByteArray bytes = source.read(count);
    if (bytes.isEmpty() || bytes.size() != count) {
        LOG_ERROR("Unable to read /dev/urandom");
        return std::nullopt;
    }
    return bytes;
}

} // namespace

CCryptoInterfaceLinux::CCryptoInterfaceLinux(int keySize) : m_keySize(keySize) {}

QString* CCryptoInterfaceLinux::keyOf(cryptokeytypes type)
{
    switch (type) {
    case SessionKey:
        return &m_sessionKey;
    case Passphrase:
        return &m_passphrase;
    }
    return nullptr;
}

int CCryptoInterfaceLinux::generateKey(cryptokeytypes type)
{
    QString* key = keyOf(type);
    if (!key) {
        LOG_ERROR(QString("Key generation of an unknown type [%1] is requested").arg(type));
    } else if (const auto bytes = randomBytes(m_keySize)) {
        *key = bytes->toHex();
        return RetCode::Ok;
    }
    return fail("Failed to generate key");
}

int CCryptoInterfaceLinux::destroyKey()
{
    return RetCode::Ok;
}

int CCryptoInterfaceLinux::exportKey(cryptokeytypes type, QString& out, bool wrapped)
{
    const QString* key = keyOf(type);
    if (!key)
        return fail(QString("Export operation of an unknown type [%1] is requested").arg(type));
    if (type != SessionKey || !wrapped) {
        out = *key;
        return RetCode::Ok;
    }
    if (key->isEmpty() || !CGlobal::encryptAES256(*key, m_passphrase, out, /*dataIsHex=*/true))
        return fail("Failed to encrypt the session key");
    return RetCode::Ok;
}

int CCryptoInterfaceLinux::importKey(cryptokeytypes type, const QString& in, bool wrapped)
{
    QString* key = keyOf(type);
    if (!key)
        return fail(QString("Import operation of an unknown type [%1] is requested").arg(type));
    if (type != SessionKey || !wrapped) {
        *key = in;
        return RetCode::Ok;
    }
    QString unwrapped;
    if (!CGlobal::decryptAES256Unpadded(in, m_passphrase, unwrapped) || unwrapped.isEmpty())
        return fail("Failed to decrypt the session key");
    *key = unwrapped.left(2 * m_keySize);
    return RetCode::Ok;
}

int CCryptoInterfaceLinux::encrypt(const QString& plain, QString& out)
{
    switch (m_keySize) {
    case KeySize128:
        return CGlobal::encrypt(plain, out, m_sessionKey);
    case KeySize256:
        return toRetCode(CGlobal::encryptAES256(plain, m_sessionKey, out, /*dataIsHex=*/false));
    default:
        return fail(QString("Key Size [%1] is not supported").arg(m_keySize));
    }
}

int CCryptoInterfaceLinux::decrypt(const QString& cipher, QString& out)
{
    return toRetCode(m_keySize == KeySize256
                     && CGlobal::decryptAES256(cipher, m_sessionKey, out, /*hexOut=*/false));
}
