/*
 * Mounts the baseline image as a virtual DVD, looks in its packages folder for the configuration
 * folder, and hands the path of the file there to importFile() of the base class. The gate comes
 * first, so a refused command never touches the media. Once mounted, the image stays so until
 * importFile() has returned, and is then ejected by a scope guard.
 */
#include "importconfigfromdorlocommandexecutor.h"

#include "isomounter.h"
#include "namedpath.h"
#include "servicepacklayout.h"
#include "textutil.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace {

const QString ConfigFolderPattern = "zqvqarn-1.0.1-*.linux.x86_64_conf";
const QString ConfigFileName = "qarn_cfg.dat";

/// Where the file is to be expected; empty when the image has no folder for it. The image's folders are
/// listed as the walk lists what others name.
QString configFilePath(const QString& mountPath)
{
    const QString packages = ServicePack::packagesFolder(mountPath);
    QString refusal;
    QStringList names;
    const CNamedFolder folder = openNamedFolder(packages, /*createMissing=*/false, refusal);
    if (!folder.isOpen() || !namesInFolder(folder, names, refusal)) {
        LOG_INFO(refusal);
        return {};
    }
    // The wildcard becomes an anchored expression, so the whole name must fit:
    // "zqvqarn-1.0.1-7.linux.x86_64_conf" does, in upper case too, but not with ".bak" after it.
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(ConfigFolderPattern),
                                     QRegularExpression::CaseInsensitiveOption);
    for (const QString& name : names) {
        // The entry itself is examined, not what a link points to, so a link or plain file with a
        // fitting name is passed over. The first real directory in the order of the listing wins;
        // whether it holds the file is not checked here.
        struct stat entry = {};
        if (pattern.match(name).hasMatch()
            && fstatat(folder.descriptor(), QFile::encodeName(name).constData(), &entry, AT_SYMLINK_NOFOLLOW)
                   == 0
            && S_ISDIR(entry.st_mode))
            return packages + '/' + name + '/' + ConfigFileName;
    }
    return {};
}

// False means that the image may still be inserted, which the caller has to tell the user.
bool eject(CISOMounter& mounter)
{
    LOG_INFO("Dismounting ISO\n");
    if (mounter.disMount(MediaKind::Dvd) == RetCode::Ok)
        return true;
    LOG_INFO("Dismounting ISO failed\n");
    return false;
}

} // namespace

CImportConfigFromDORLOCommandExecutor::CImportConfigFromDORLOCommandExecutor(
    bool isAutoMode, bool isSilent, CNAXOAdapter& naxoAdapter, CNAXOInterface& naxoInterface,
    QSharedPointer<CSetCommandExecutor> set)
    : CConfigFileImporter(isAutoMode, isSilent, naxoInterface, std::move(set)), m_adapter(naxoAdapter)
{
}

bool CImportConfigFromDORLOCommandExecutor::isCommandAllowed()
{
    const QString state = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    const bool isSelfUpdate = naxoInterface.getBool(ZQVTOOLS_NS, Member::IsSelfUpdate);
    if (isSelfUpdate && equalsIgnoreCase(state, RequestState::Installing))
        return true;
    printRefusal(state);
    return false;
}

int CImportConfigFromDORLOCommandExecutor::execute()
{
    if (!isCommandAllowed())
        return RetCode::Failed;
    printInfo("Importing configuration settings");

    const QString baseline = naxoInterface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaseline);
    CISOMounter mounter(m_adapter);
    QString mountPath;
    // The guard below does not exist yet, so a failed mount has to give its own warning about an
    // image left inserted.
    if (const int rc = mounter.mountISO(baseline, mountPath, MediaKind::Dvd); rc != RetCode::Ok) {
        printError(rc == RetCode::MediaInUse ? "Unable to mount DORLO because Wexo virtual media is busy"
                                             : "Unable to mount DORLO");
        if (mounter.isImageLeftInserted())
            printWarning(CISOMounter::leftInsertedWarning(MediaKind::Dvd));
        return rc;
    }

    // Declared after the mounter, the guard runs before the mounter is destroyed. A failed
    // ejection only adds a warning and leaves the import's result as it is.
    const auto ejectImage = qScopeGuard([&] {
        if (!eject(mounter))
            printWarning(CISOMounter::leftInsertedWarning(MediaKind::Dvd));
    });
    // The path is empty when no folder fitted, and is passed on all the same.
    return importFile(configFilePath(mountPath), /*silentValueCheck=*/false);
}
