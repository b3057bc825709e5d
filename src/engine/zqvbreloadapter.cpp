#include "zqvbreloadapter.h"

#include "global.h"
#include "naxointerface.h"
#include "ownfiles.h"
#include "textutil.h"
#include "zqvbreloprivate.h"

#include <QMap>

using namespace BreloPrivate;

namespace {

struct ExitMeaning
{
    int result;
    QString nodeStatus;
};

// A report gives the negative codes as they are; a process can give only their low byte.
constexpr int ByteValues = 256;
constexpr int FirstNegativeByte = 128;

const QMap<int, ExitMeaning> ExitMeanings = {
    {0, {RetCode::ManagerSuccess, NodeStatus::Success}},
    {1, {RetCode::ManagerRebootRequired, NodeStatus::SuccessRebootRequired}},
    {3, {RetCode::ManagerUpToDate, NodeStatus::UptoDate}},
    {-1, {RetCode::ManagerGeneralFailure, NodeStatus::GeneralFailure}},
    {-2, {RetCode::ManagerBadParameter, NodeStatus::BadParameter}},
    {-3, {RetCode::ManagerComponentFailed, NodeStatus::FailedToRunComponent}},
    {-4, {RetCode::Failed, NodeStatus::CommandFailed}},
};

/// The versions that take the TPM bypass as an option; later ones take it in the input file.
const QMap<QString, QString> TpmOptionByVersion = {{"7.4", ZQVBRELO_TPMBYPASS}, {"7.5", ZQVBRELO_IGNORETPM}};

const QMap<QString, QString> InputFileNames = {
    {BreloOperation::Stage, ZQVBRELO_INPUT_FILENAME_STAGE},
    {BreloOperation::Deploy, ZQVBRELO_INPUT_FILENAME_DEPLOY},
    {BreloOperation::Verify, ZQVBRELO_INPUT_FILENAME_VERIFY},
};

ExitMeaning meaningOf(int exitCode)
{
    const bool isNegativeByte = exitCode >= FirstNegativeByte && exitCode < ByteValues;
    return ExitMeanings.value(isNegativeByte ? exitCode - ByteValues : exitCode,
                              {RetCode::Failed, NodeStatus::Unknown});
}

QStringList requiredFiles(bool debranded)
{
    if (!debranded)
        return {ZQVONCFGNAME, ZQVBRELOBINARY, ZQVONCFGDLLNAME, "zqvbrelo_service_x64", GATHERLOGS_SCRIPT};
    return {ZQVONCFGNAME, ZQVBRELOBINARY_DEBRANDED, ZQVONCFGDLLNAME, "brelo_service_x64", GATHERLOGS_SCRIPT,
            "wexorest",   "wexorest_qolt.so",       "redfish.conf"};
}

} // namespace

CZQVBRELOAdapter::CZQVBRELOAdapter(const QString& zqvbreloDir, const QString& sourcePath,
                                   CNAXOInterface& naxoInterface, CNAXOAdapter& naxoAdapter, bool specialMode,
                                   bool debranded)
    : m_sourcePath(sourcePath),
      m_zqvbreloDir(zqvbreloDir),
      m_naxoInterface(naxoInterface),
      m_naxoAdapter(naxoAdapter),
      m_specialMode(specialMode),
      m_debranded(debranded),
      m_requiredFiles(requiredFiles(debranded))
{
}

QString CZQVBRELOAdapter::programDirectory() const
{
    return QDir(m_zqvbreloDir + '/' + ProgramFolder).absolutePath();
}

QString CZQVBRELOAdapter::programPath() const
{
    return programDirectory() + '/' + (m_debranded ? ZQVBRELOBINARY_DEBRANDED : ZQVBRELOBINARY);
}

int CZQVBRELOAdapter::runOperation(const QString& operation, bool bypassTpm, int timeoutMs,
                                   const QString& rootDirectory)
{
    const QString inputFile = QDir(m_zqvbreloDir).absoluteFilePath(InputFileNames.value(operation));
    if (!CGlobal::deleteFile(inputFile))
        LOG_INFO(" Unable to remove inputfile ");

    QStringList arguments;
    QString tpmLine;
    if (bypassTpm)
        updateTPMFlag(arguments, tpmLine);
    const QString directives = prepareInputFileContents(operation);
    if (directives.isEmpty())
        return RetCode::Failed;

    // Should this fail, the update manager finds no input and gives the result for that itself.
    QString key;
    createEncryptedInputFile(tpmLine + directives, inputFile, key);
    getCommandArgList(arguments, inputFile, operation);
    return runZQVBRELO(arguments, timeoutMs, key, rootDirectory);
}

bool CZQVBRELOAdapter::claimWorkingFolder()
{
    // The update manager works, and leaves its reports, in a fixed folder in /tmp, which anyone may
    // have made first. Root makes it, for itself alone, before every run.
    QString folder;
    getZqvbreloDirPath(false, folder);
    folder = QDir::cleanPath(folder);
    QString notice;
    QString failure;
    const bool claimed = makePrivateTree(folder, notice, failure);
    if (!notice.isEmpty())
        LOG_WARN(notice);
    if (!claimed)
        LOG_ERROR(QString("Unable to make %1 a folder of root's alone, because %2; BRELO is not run")
                      .arg(folder, failure));
    return claimed;
}

int CZQVBRELOAdapter::runZQVBRELO(const QStringList& arguments, int timeoutMs, const QString& input,
                                  const QString& rootDirectory)
{
    LOG_ADAPTER_ENTRY();
    LOG_INFO(QString("In runZQVBRELO(); programName=%1 argList=%2").arg(programPath(), arguments.join(' ')));

    m_lastRunFailure = "was not started";
    if (!claimWorkingFolder())
        return RetCode::Failed;

    // A crash arrives as 128 plus the signal, which is none of the update manager's own exit codes.
    QByteArray output;
    QByteArray error;
    int exitCode = 0;
    const bool ended = CGlobal::runProcess(programDirectory(), programPath(), arguments, input.toUtf8(),
                                           output, error, exitCode, timeoutMs, rootDirectory, m_debranded);
    const int result = ended ? validateCommandResponse(exitCode) : RetCode::Failed;
    m_lastRunFailure.clear();
    if (!ended)
        m_lastRunFailure = "did not end";
    else if (result == RetCode::Failed)
        m_lastRunFailure = QString("ended with the status %1").arg(exitCode);
    if (ended && result == RetCode::Failed)
        LOG_ERROR(QString("BRELO ended with the unexpected status %1").arg(exitCode));
    LOG_INFO(QString("output = [%1] error = [%2]")
                 .arg(oneLine(QString::fromUtf8(output)), oneLine(QString::fromUtf8(error))));
    return result;
}

int CZQVBRELOAdapter::validateCommandResponse(int exitCode)
{
    LOG_ADAPTER_ENTRY();
    return meaningOf(exitCode).result;
}

bool CZQVBRELOAdapter::isSuccessfulRun(int result)
{
    return result == RetCode::ManagerSuccess || result == RetCode::ManagerRebootRequired
           || result == RetCode::ManagerUpToDate;
}

QString CZQVBRELOAdapter::convertToNAXONodeStatus(int exitCode)
{
    LOG_ADAPTER_ENTRY();
    return meaningOf(exitCode).nodeStatus;
}

bool CZQVBRELOAdapter::isZQVBRELORunning()
{
    LOG_ADAPTER_ENTRY();
    return false;
}

void CZQVBRELOAdapter::getCommandArgList(QStringList& arguments, const QString& inputFile,
                                         const QString& operation)
{
    if (operation == BreloOperation::Stage)
        arguments << ZQVBRELO_OVERRIDE_DB;
    if (operation == BreloOperation::Deploy
        && m_naxoInterface.getBool(ZQVTOOLS_SETTINGS_NS, Member::IgnoreWarnings))
        arguments << ZQVBRELO_IGNORE_WARN;
    arguments << ZQVBRELO_INPUT_FILE_ENC << inputFile;
}

void CZQVBRELOAdapter::updateTPMFlag(QStringList& arguments, QString& inputText)
{
    if (m_naxoAdapter.tpmCheck() != TpmState::Enabled)
        return;
    LOG_INFO("TPMModule is Enabled and Present, hence passing tpmbypass flag");
    LOG_HEALTH(QString("BRELO version %1 ").arg(m_zqvbreloVersion));

    if (TpmOptionByVersion.contains(m_zqvbreloVersion)) {
        arguments << TpmOptionByVersion.value(m_zqvbreloVersion);
        return;
    }
    LOG_INFO("Added TPMBYPASS=YES in the inputfile");
    inputText += "TPMBYPASS=YES\n";
}

bool CZQVBRELOAdapter::getZqvbreloDirPath(bool, QString& path)
{
    path = "/tmp/ZQVBRELO/";
    return true;
}

QString CZQVBRELOAdapter::getDefaultDirectoryFilePath(bool debranded)
{
    return debranded ? "/var/log/brelo/localhost" : "/var/zqv/log/localhost";
}

QString CZQVBRELOAdapter::getPathToInstallDetailsXML(bool debranded)
{
    return getDefaultDirectoryFilePath(debranded) + '/'
           + (debranded ? "BRELO_InstallDetails.xml" : "ZQVBRELO_InstallDetails.xml");
}

int CZQVBRELOAdapter::removeInstallDetailsXML(bool debranded)
{
    return CGlobal::deleteFile(getPathToInstallDetailsXML(debranded)) ? RetCode::Ok : RetCode::Failed;
}
