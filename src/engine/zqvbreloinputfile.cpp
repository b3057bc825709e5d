// The update manager's instructions. They may hold a password, so they reach the disk only encrypted.

#include "zqvbreloadapter.h"

#include "cryptointerfacelinux.h"
#include "global.h"
#include "naxointerface.h"
#include "zqvbreloprivate.h"

#include <algorithm>

namespace {

QString debugLogDirectory(const QString& fallback)
{
    const QString workTree = CGlobal::g_tmpDir.canonicalPath();
    LOG_INFO(QString("Path for brelo debug log directory: %1").arg(workTree));
    if (!workTree.isEmpty())
        return workTree;
    LOG_INFO(QString("TEMP path is empty passing %1 as debuglogdir").arg(fallback));
    return fallback;
}

QStringList dryRunLines(const QString& reportDirectory)
{
    return {"DRYRUN=YES", "ONFAILEDDEPENDENCY=OMITCOMPONENT", ZQVBRELO_COMBINED_REP,
            "REPORTDIR=" + reportDirectory};
}

/// A verify run forces nothing, or what has just been installed would be listed again.
QStringList optionLines(const CHIntent& options, bool mayForce)
{
    const bool firmware = options.flag(Member::FirmwareOnly);
    const bool software = options.flag(Member::SoftwareOnly);

    QStringList lines;
    if (firmware != software)
        lines << (firmware ? "ROMONLY=YES" : "SOFTWAREONLY=YES");
    if (!mayForce)
        return lines;
    if (firmware && software)
        lines << ZQVBRELO_FORCE_ALL;
    if (options.flag(Member::Rewrite))
        lines << ZQVBRELO_REWRITE;
    if (options.flag(Member::Downgrade))
        lines << ZQVBRELO_DOWNGRADE;
    return lines;
}

/// The format has no quoting: what follows a line break is a directive, and a NUL may end the text.
bool isOneLine(const QString& line)
{
    return std::none_of(line.begin(), line.end(),
                        [](QChar c) { return c == '\n' || c == '\r' || c.isNull(); });
}

} // namespace

QString CZQVBRELOAdapter::prepareInputFileContents(const QString& operation)
{
    LOG_ADAPTER_ENTRY();

    QStringList lines;
    if (m_debranded)
        lines << "DEBUGLOGDIR=" + debugLogDirectory(m_zqvbreloDir);
    lines << ZQVBRELO_SILENT << ZQVBRELO_USE_LOC + m_sourcePath;
    if (operation != BreloOperation::Deploy)
        lines << dryRunLines(m_zqvbreloDir);
    if (const HSharedPtr options =
            m_naxoInterface.getHIntent(ZQVTOOLS_SETTINGS_NS, Member::InstallationOptions))
        lines << optionLines(*options, /*mayForce=*/operation != BreloOperation::Verify);
    lines << credentialLines();

    if (const auto broken = std::find_if_not(lines.cbegin(), lines.cend(), isOneLine);
        broken != lines.cend()) {
        LOG_ERROR(QString("Refusing to write the BRELO input file: the value of %1 holds a line break")
                      .arg(broken->section('=', 0, 0)));
        return {};
    }
    return lines.join('\n');
}

QStringList CZQVBRELOAdapter::credentialLines() const
{
    if (!takesCredentials())
        return {};
    QString userName;
    QString password;
    m_naxoAdapter.getWexoCredentials(userName, password);
    if (userName.isEmpty() || password.isEmpty())
        return {};

    LOG_INFO("Additional information required by BRELO to run in Wexo High Security Mode is added");
    return {"",
            BRELO_INPUTFILE_SECTION_TARGETS,
            BRELO_INPUTFILE_HOST,
            BRELO_INPUTFILE_USECURRENTCREDENTIAL,
            BRELO_INPUTFILE_OPTION_WEXO_USERNAME + '=' + userName,
            BRELO_INPUTFILE_OPTION_WEXO_PASSWORD + '=' + password,
            BRELO_INPUTFILE_SECTION_END};
}

int CZQVBRELOAdapter::createEncryptedInputFile(const QString& text, const QString& path, QString& key)
{
    CCryptoInterfaceLinux keyStore(CCryptoInterfaceLinux::KeySize128);
    if (const int rc = keyStore.generateKey(CCryptoInterface::SessionKey); rc != RetCode::Ok)
        return rc;

    QString cipherText;
    if (const int rc = keyStore.encrypt(text, cipherText); rc != RetCode::Ok) {
        LOG_ERROR("Failed to encrypt BRELO input file");
        return rc;
    }
    if (!CGlobal::writeToFile(cipherText, path)) {
        LOG_ERROR("Failed to create the encrypted BRELO input file");
        return RetCode::Failed;
    }
    const int rc = keyStore.exportKey(CCryptoInterface::SessionKey, key, /*wrapped=*/false);
    if (rc != RetCode::Ok)
        LOG_ERROR("Failed to export the key used to encrypt BRELO input file");
    return rc;
}
