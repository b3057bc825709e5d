#include "wexocredentials.h"

#include "constants.h"
#include "cryptointerfacelinux.h"
#include "global.h"
#include "logger.h"
#include "ownfiles.h"
#include "qarnwexodetails.h"
#include "retcode.h"

#include <QFile>
#include <QSaveFile>

namespace {

using Record = CQARNWexoDetails;

QString keyFilePath()
{
    return CGlobal::g_engineTmpDir.canonicalPath() + AESKEY_FILE;
}

HSharedPtr findRecord(bool& answered)
{
    return CHIntent::findOne(Record::ClassName, answered, Record::WexoName, Record::LocalWexo);
}

bool restoreKeys(const CHIntent& record, CCryptoInterface& keys)
{
    const QString passphrase = record.text(Record::Passphrase);
    QByteArray wrappedKey;
    return !passphrase.isEmpty() && readWithoutFollowing(keyFilePath(), wrappedKey)
           && keys.importKey(CCryptoInterface::Passphrase, passphrase, /*wrapped=*/false) == RetCode::Ok
           && keys.importKey(CCryptoInterface::SessionKey, QString::fromUtf8(wrappedKey), /*wrapped=*/true)
                  == RetCode::Ok;
}

bool writeKeyFile(const QString& wrappedKey)
{
    QSaveFile file(keyFilePath());
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
           && file.write(wrappedKey.toLatin1()) == wrappedKey.size() && file.commit();
}

bool createKeys(CHIntent& record, CCryptoInterface& keys)
{
    QString passphrase;
    QString wrappedKey;
    return keys.generateKey(CCryptoInterface::Passphrase) == RetCode::Ok
           && keys.generateKey(CCryptoInterface::SessionKey) == RetCode::Ok
           && keys.exportKey(CCryptoInterface::Passphrase, passphrase, /*wrapped=*/false) == RetCode::Ok
           && keys.exportKey(CCryptoInterface::SessionKey, wrappedKey, /*wrapped=*/true) == RetCode::Ok
           && writeKeyFile(wrappedKey) && record.amm(Record::Passphrase, passphrase);
}

bool storeLogin(CHIntent& record, const WexoCredentials& credentials)
{
    CCryptoInterfaceLinux keys;
    QString encryptedPassword;
    return (restoreKeys(record, keys) || createKeys(record, keys))
           && keys.encrypt(credentials.password, encryptedPassword) == RetCode::Ok
           && record.amm(Record::Username, credentials.userName)
           && record.amm(Record::Password, encryptedPassword) && record.save() != 0;
}

} // namespace

std::optional<WexoCredentials> CredentialStore::load()
{
    if (!QFile::exists(keyFilePath()))
        return std::nullopt;

    bool answered = false;
    const HSharedPtr record = findRecord(answered);
    if (answered && !record)
        return std::nullopt;

    CCryptoInterfaceLinux keys;
    QString password;
    if (!record || !restoreKeys(*record, keys)
        || keys.decrypt(record->text(Record::Password), password) != RetCode::Ok) {
        LOG_ERROR("Unable to read the stored Wexo credentials");
        return std::nullopt;
    }
    return WexoCredentials{record->text(Record::Username), password};
}

bool CredentialStore::save(const WexoCredentials& credentials)
{
    bool answered = false;
    HSharedPtr record = findRecord(answered);
    if (record) {
        LOG_DEBUG("DB contain Wexo credentails, updating the entry");
    } else {
        LOG_DEBUG("DB does not contain Wexo credentails, creating a new entry");
        record = QSharedPointer<Record>::create();
    }

    if (!answered || !storeLogin(*record, credentials)) {
        LOG_ERROR("Unable to store the Wexo credentials");
        return false;
    }
    return true;
}

CredentialStore::Removal CredentialStore::remove()
{
    bool answered = false;
    const HSharedPtr record = findRecord(answered);
    if (!answered) {
        LOG_ERROR("Unable to look for the Wexo credentials in the database");
        return Removal::Failed;
    }
    if (record) {
        LOG_INFO("DB contain Wexo credentails, removing it");
        if (!record->remove()) {
            LOG_ERROR("Unable to remove the Wexo credentials from the database");
            return Removal::Failed;
        }
    } else {
        LOG_INFO("DB does not contain Wexo credentails");
    }
    // Without the record's passphrase a key file that stays behind opens nothing.
    CGlobal::deleteFile(keyFilePath());
    return record ? Removal::Removed : Removal::NoneStored;
}
