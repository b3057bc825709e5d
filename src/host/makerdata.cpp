#include "makerdata.h"

#include "constants.h"
#include "logger.h"

#include <QFile>
#include <QRegularExpression>

#include <optional>

// Qt's macro works only outside every namespace.
static void registerResources()
{
    Q_INIT_RESOURCE(makerdata);
}

namespace {

const QString SigningKeyTable = "signing_keys.txt";

std::optional<QByteArray> read(const QString& fileName)
{
    QFile file(MakerData::resourcePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR(QString("This build of Qarn lacks the maker's file %1; see maker-data.md").arg(fileName));
        return std::nullopt;
    }
    return file.readAll();
}

QStringList readTable(const QString& fileName)
{
    QStringList entries;
    for (const QString& line : QString::fromUtf8(read(fileName).value_or("")).split('\n')) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith('#'))
            entries.append(entry);
    }
    return entries;
}

} // namespace

namespace MakerData {

QString resourcePath(const QString& fileName)
{
    registerResources();
    return ":/" + fileName;
}

bool copyTo(const QString& fileName, const QString& directory)
{
    const std::optional<QByteArray> content = read(fileName);
    if (!content)
        return false;

    // Whatever bears the name may have come from an image; if it is a link, it must not be followed.
    QFile copy(directory + "/" + fileName);
    copy.remove();
    return copy.open(QIODevice::WriteOnly | QIODevice::NewOnly) && copy.write(*content) == content->size()
           && copy.flush();
}

QList<SigningKey> KNOWN_GPG_KEYS()
{
    const QRegularExpression packageName("^" + GPG_GPGKEY + "-([0-9a-f]{8})-[0-9a-f]{8}$");

    QList<SigningKey> keys;
    for (const QString& entry : readTable(SigningKeyTable)) {
        const QString id = packageName.match(entry).captured(1);
        if (id.isEmpty()) {
            LOG_ERROR(QString("[%1] in %2 is not the package name of a key").arg(entry, SigningKeyTable));
            continue;
        }
        keys.append({id, entry, GPG_GPGKEY + "-" + id + "-[a-zA-Z0-9]{8}", id.toUpper() + ".pub"});
    }
    return keys;
}

QStringList firmwarePackages()
{
    return readTable("firmware_packages.txt");
}

QStringList storageDriverPackages()
{
    return readTable("storage_driver_packages.txt");
}

QStringList earlierOwnPackages()
{
    return readTable("earlier_own_packages.txt");
}

QStringList tpmDeviceClasses()
{
    return readTable("tpm_device_classes.txt");
}

QString webDomain()
{
    return readTable("web_domain.txt").value(0);
}

} // namespace MakerData
