#include "install.h"

#include "constants.h"
#include "global.h"
#include "logger.h"
#include "retcode.h"
#include "scopedworkingdirectory.h"
#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

/// What was found inside a component: a firmware runner or a depot.
struct CInstall::Payload
{
    QString component; ///< The file that it came in.
    QString name;
    QString folder;

    QString path() const { return folder + '/' + name; }
};

/// Starts out as an installation that reached no verdict.
struct CInstall::Outcome
{
    int returnCode = RetCode::QueuedItemFailed;
    int resultCode = InstallResult::Aborted;
    QString messageId = UpdateFailed;
    QString logText;

    int status() const
    {
        commonExitStatus mapped = commonExitStatus::Failed;
        mapESXiReturnCode(resultCode, mapped);
        return static_cast<int>(mapped);
    }
};

namespace {

constexpr int maxNestingLevel = 3;
const QString runnerExtension = QStringLiteral("vmexe");

QString withoutZipSuffix(QString archive)
{
    return archive.remove(".zip");
}

// Components name their runner by this very rule, which drops every "zip" and not only the last.
QString withExtension(QString component, const QString& extension)
{
    return component.remove("zip") + extension;
}

/// A shell line that runs `command` with the words as arguments, and sends all its output to a file.
QString commandLine(const QString& command, const QStringList& words, const QString& outputPath)
{
    QStringList line{command};
    for (const QString& word : words) {
        if (!word.isEmpty())
            line << shellQuote(word);
    }
    line << '>' + shellQuote(outputPath) << REDIRECT_STANDARD_OUT;
    return line.join(' ');
}

/// Unpacks the archive into a folder beside it and returns that folder; empty on failure.
QString unpack(const QString& archive, const QString& folder)
{
    // "...zip" would unpack into the parent folder, ".zip" and "..zip" into `folder` itself.
    const QString subFolder = withoutZipSuffix(archive);
    if (!isPlainFileName(subFolder) || !QDir(folder).mkpath(subFolder)) {
        LOG_ERROR(QString("Failed to create a sub directory %1 inside %2 directory %2")
                      .arg(oneLine(subFolder), QDir(folder).absolutePath()));
        return {};
    }

    const QString archivePath = folder + '/' + archive;
    const QString destination = folder + '/' + subFolder;
    if (CGlobal::unzipComponent(archivePath, destination) != RetCode::Ok) {
        LOG_ERROR(QString("Failed to unzip the component %1 to directory %2")
                      .arg(oneLine(archivePath), oneLine(destination)));
        return {};
    }
    return destination;
}

// Only root runs Qarn, and root needs no permission to read or write. A runner may well be named like a
// hidden file.
void makeEntriesExecutable(const QDir& folder)
{
    const QDir::Filters entries =
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QString& entry : folder.entryList(entries))
        QFile::setPermissions(folder.filePath(entry), QFile::ExeOwner);
}

bool isDepot(const QString& bundle, const QString& folder)
{
    const QString bundlePath = folder + '/' + bundle;
    // The bundle is named by the component's archive.
    const QString logPath =
        folder + '/' + printableText(withoutZipSuffix(bundle), LineBreaks::Replace) + "_validate.log";
    const QString line = commandLine(validateVIBCommand, {bundlePath}, logPath);

    LOG_INFO(QString("Running command [%1] to validate the bundle file").arg(oneLine(line)));
    if (CGlobal::executeSystemCommand(line, /*logResult=*/true) == 0)
        return true;
    LOG_INFO(QString("Zip file [%1] is not a bundle zip file").arg(oneLine(bundlePath)));
    return false;
}

int runInstallation(const QString& name, const QString& line)
{
    LOG_INFO(QString("Deploying component (%1) using command (%2)").arg(oneLine(name), oneLine(line)));
    return CGlobal::executeSystemCommand(line, /*logResult=*/true);
}

void removeComponent(const QString& component, const QString& location)
{
    if (!QFile::remove(location + '/' + component))
        LOG_ERROR(QString("Failed to remove the file %1").arg(oneLine(component)));
    CInstall::removeUnpackedFiles(component, location);
}

} // namespace

int CInstall::deployVMwareComponent(const QString& location, const QString& component,
                                    const QStringList& parameters, bool /*selfUpdate*/, QString& logText,
                                    QString& messageId, long long& /*processId*/)
{
    if (!isPlainFileName(component))
        return RetCode::QueuedItemFailed;

    LOG_INFO(QString("Deploying component %1 at location %2 with parameters %3")
                 .arg(oneLine(component), oneLine(location), oneLine(parameters.join(' '))));
    const auto cleanUp = qScopeGuard([&] { removeComponent(component, location); });

    // The path must be absolute to stay valid while a runner's folder is the working directory.
    Payload payload{component, component, QDir(location).absolutePath()};
    if (!getOfflineBundleZip(payload.name, payload.folder)) {
        LOG_ERROR(QString("Failed to get the bundle zip from the component %1 located at %2")
                      .arg(oneLine(component), oneLine(location)));
        return RetCode::QueuedItemFailed;
    }
    LOG_INFO(QString("Component bundle identified is %1 at location %2")
                 .arg(oneLine(payload.name), oneLine(payload.folder)));

    const bool isFirmware = payload.name.trimmed().endsWith('.' + runnerExtension, Qt::CaseInsensitive);
    const Outcome outcome =
        isFirmware ? runFirmwarePackage(payload, parameters) : installBundle(payload, parameters);

    logText = outcome.logText;
    messageId = outcome.messageId;
    logEvent(logText, outcome.status(), component, /*withDetails=*/true);
    return outcome.returnCode;
}

bool CInstall::getOfflineBundleZip(QString& component, QString& location)
{
    const QString runner = withExtension(component, runnerExtension);
    QString archive = component;
    QString folder = location;

    for (int level = 1; level <= maxNestingLevel; ++level) {
        folder = unpack(archive, folder);
        if (folder.isEmpty())
            return false;

        if (QDir(folder).exists(runner)) {
            makeEntriesExecutable(folder);
            component = runner;
            location = folder;
            return true;
        }
        if (CGlobal::getBundleZip(folder, archive) != RetCode::Ok) {
            LOG_ERROR(QString("Unable find bundle zip file at location[%1]").arg(oneLine(folder)));
            return false;
        }
        if (isDepot(archive, folder)) {
            component = archive;
            location = folder;
            return true;
        }
    }
    LOG_ERROR(QString("Component %1 at location %2 has %3 number zip nesting levels, expected zip nesting "
                      "level is %4")
                  .arg(component, location, QString::number(maxNestingLevel + 1),
                       QString::number(maxNestingLevel)));
    return false;
}

void CInstall::removeUnpackedFiles(const QString& component, const QString& location)
{
    const QString subFolder = withoutZipSuffix(component);
    QDir unpacked(location + '/' + subFolder);
    if (!isPlainFileName(subFolder) || QFileInfo(unpacked.path()).isSymLink())
        return;
    if (!unpacked.removeRecursively())
        LOG_ERROR(QString("Failed to remove the folder %1").arg(unpacked.path()));
}

CInstall::Outcome CInstall::runFirmwarePackage(const Payload& payload, const QStringList& parameters)
{
    const QStringList options = parameters.isEmpty() ? gFwZIPExecParams.split(' ') : parameters;
    if (parameters.isEmpty())
        LOG_INFO(QString("Setting the default hw component parameters %1").arg(options.join(' ')));
    else
        LOG_INFO(QString("Setting the passed parameters %1").arg(options.join(' ')));

    Outcome outcome;
    if (configureComponentLog(payload.component) != RetCode::Ok) {
        LOG_ERROR("Unable to configure component log");
    } else if (const ScopedWorkingDirectory inFolder(payload.folder); !inFolder.entered()) {
        LOG_ERROR(QString("Unable to enter the folder %1").arg(oneLine(payload.folder)));
    } else {
        const QString line = commandLine(shellQuote(payload.path()), options, "/dev/null");
        outcome.returnCode = outcome.resultCode = runInstallation(payload.name, line);
        m_parser.clearResults();
        m_parser.calculateMessageId(outcome.resultCode, outcome.messageId);
    }
    outcome.logText = getCompUpdateLog();
    return outcome;
}

CInstall::Outcome CInstall::installBundle(const Payload& payload, const QStringList& parameters)
{
    const QStringList options = gSwZIPExecParams.split(' ') + parameters;
    if (parameters.isEmpty())
        LOG_INFO(QString("Setting the default sw component parameters %1").arg(options.join(' ')));
    else
        LOG_INFO(QString("Appending passed parameters to defualt sw component parameters %1")
                     .arg(options.join(' ')));

    // The console text alone decides the outcome, so the exit status is not used.
    const QString consolePath = payload.folder + '/' + withExtension(payload.component, "log");
    runInstallation(payload.path(),
                    commandLine("esxcli", options + QStringList{"-d", payload.path()}, consolePath));

    Outcome outcome;
    QString consoleText;
    if (!CGlobal::readFromFile(consoleText, consolePath))
        LOG_ERROR(QString("Unable to read from console log file : [%1]").arg(oneLine(consolePath)));
    else if (!judgeConsoleText(consoleText, outcome))
        LOG_ERROR("Processing esxcli console output failed");
    else if (outcome.resultCode != InstallResult::Aborted)
        outcome.returnCode = RetCode::Ok;

    outcome.logText = LOG_ENTRY_TAG + QString("\nComponent name : %1\n").arg(oneLine(payload.component))
                      + withoutNulCharacters(consoleText) + QString("Return Code : %1").arg(outcome.status())
                      + LOG_END_TAG;
    return outcome;
}

bool CInstall::judgeConsoleText(const QString& consoleText, Outcome& outcome)
{
    LOG_INFO(QString("Console output is : [%1]").arg(oneLine(consoleText)));
    m_parser.clearResults();
    return m_parser.process(consoleText, CEsxcliOutputParser::SoftwareBundle) == RetCode::Ok
           && m_parser.getDeployResults(outcome.resultCode, outcome.messageId) == RetCode::Ok;
}
