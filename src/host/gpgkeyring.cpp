#include "gpgkeyring.h"

#include "childprocess.h"
#include "global.h"
#include "logger.h"
#include "waits.h"

namespace {

const QString Gpg = "gpg";
constexpr auto Timeout = 5min;

// The keyring holds public keys alone: gpg needs no agent, key server or terminal for it, and must not
// wait for any of them, nor fetch a key that nobody gave it.
const QStringList Unattended = {"--batch", "--no-tty", "--no-options", "--no-autostart",
                                "--no-auto-key-retrieve"};

const QString StatusPrefix = "[GNUPG:] ";
const QString ValidSignature = "VALIDSIG";
// "VALIDSIG <fingerprint> <date> <time> <expiry> <version> <reserved> <algorithm> <hash> <class> <primary>"
constexpr int SigningKeyField = 1;
constexpr int PrimaryKeyField = 10;

// In gpg's listing with colons a key's "pub" record is followed by its "fpr" record.
const QString PrimaryKeyRecord = "pub";
const QString FingerprintRecord = "fpr";
constexpr int FingerprintField = 9;

QString textOf(const QByteArray& output)
{
    return QString::fromUtf8(output).simplified();
}

} // namespace

CGpgKeyring::CGpgKeyring()
    : m_home(std::make_unique<QTemporaryDir>(CGlobal::g_tmpDir.absoluteFilePath("keyring-XXXXXX")))
{
    if (!m_home->isValid())
        LOG_ERROR(QString("Unable to create a keyring for gpg: %1").arg(m_home->errorString()));
}

CGpgKeyring::~CGpgKeyring() = default;

bool CGpgKeyring::isUsable() const
{
    return m_home->isValid();
}

bool CGpgKeyring::importKeys(const QStringList& keyFiles)
{
    if (keyFiles.isEmpty() || !isUsable())
        return false;
    const ChildResult result = run(QStringList{"--import"} + keyFiles);
    if (!result.succeeded())
        LOG_INFO(QString("gpg did not import [%1]: %2").arg(keyFiles.join(", "), textOf(result.error)));
    return result.succeeded();
}

QStringList CGpgKeyring::primaryFingerprintsOf(const QByteArray& keys)
{
    // On standard input, so that no copy of a trusted key lies in a folder while it is read.
    const ChildResult result = run({"--with-colons", "--import-options", "show-only", "--import"}, keys);
    if (!result.succeeded()) {
        LOG_INFO(QString("gpg cannot read a key: %1").arg(textOf(result.error)));
        return {};
    }

    QStringList fingerprints;
    QString previousRecord;
    for (const QString& line : QString::fromUtf8(result.output).split('\n')) {
        const QStringList fields = line.split(':');
        if (fields[0] == FingerprintRecord && previousRecord == PrimaryKeyRecord)
            fingerprints << fields.value(FingerprintField).toUpper();
        previousRecord = fields[0];
    }
    return fingerprints;
}

std::optional<QString> CGpgKeyring::signerOf(const QString& signatureFile, const QString& file)
{
    if (!isUsable())
        return std::nullopt;
    const ChildResult result =
        run({"--status-fd", "1", "--verify", "--ignore-time-conflict", signatureFile, file});
    if (!result.succeeded()) {
        LOG_INFO(QString("gpg rejects the signature [%1]: %2").arg(signatureFile, textOf(result.error)));
        return std::nullopt;
    }

    for (const QString& line : QString::fromUtf8(result.output).split('\n')) {
        if (!line.startsWith(StatusPrefix))
            continue;
        const QStringList fields = line.mid(StatusPrefix.size()).split(' ', Qt::SkipEmptyParts);
        if (fields.value(0) != ValidSignature)
            continue;
        // Older versions of gpg do not name the primary key of a signing key that is the primary key.
        const QString primary = fields.value(PrimaryKeyField, fields.value(SigningKeyField));
        if (!primary.isEmpty())
            return primary.toUpper();
    }
    return std::nullopt;
}

ChildResult CGpgKeyring::run(const QStringList& arguments, const QByteArray& input) const
{
    ChildOptions options;
    options.timeout = Timeout;
    options.input = input;
    options.environment = {{"LC_ALL", "C"}};
    const QStringList commandLine = QStringList{"--homedir", m_home->path()} + Unattended + arguments;
    LOG_DEBUG(QString("command : [%1 %2]").arg(Gpg, commandLine.join(' ')));
    return runChild(Gpg, commandLine, options);
}
