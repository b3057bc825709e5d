/*
 * Runs the external REST tool as a child process, one call for each command, and keeps its session
 * in a temporary folder that is named to it each time. run() logs in when needed and hands the
 * command to execute(), which turns the child's result into a RetCode. The folder and the login
 * flag belong together: logout() drops both, and the next call makes a new folder.
 */
#include "resttool.h"

#include "childprocess.h"
#include "global.h"
#include "logger.h"
#include "restprotocol.h"
#include "retcode.h"
#include "textutil.h"

namespace {

// Holds for one call of the tool; run() may make three: the command, a login and the command
// again.
constexpr std::chrono::minutes ToolTimeout{10};

} // namespace

int CRestTool::run(const QStringList& arguments, const WexoCredentials& credentials, QByteArray& output)
{
    if (m_isLoggedIn) {
        // Only the status for an unknown session leads to a login and a second try. Any other
        // failure is returned at once, so that command is not sent twice.
        if (const int rc = execute(arguments, {}, output); rc != RestToolOption::ExitNotLoggedIn)
            return rc;
    }
    if (const int rc = login(credentials); rc != RetCode::Ok)
        return rc;
    return execute(arguments, {}, output);
}

std::unique_ptr<QTemporaryFile> CRestTool::writePayload(const QByteArray& content)
{
    if (!makeFolder())
        return nullptr;
    auto file = std::make_unique<QTemporaryFile>(m_folder->filePath(PAYLOAD_FILENAME));
    // The tool opens the file by its name while this object still holds it open, so content left
    // in the buffer would be missing there.
    if (!file->open() || file->write(content) != content.size() || !file->flush()) {
        LOG_ERROR(QString("Unable to write a payload file for the REST tool: %1").arg(file->errorString()));
        return nullptr;
    }
    return file;
}

void CRestTool::logout(bool tellProcessor)
{
    QByteArray output;
    // Must come before the folder is removed, since the tool finds its session there. The result
    // is not used: the local session ends either way.
    if (m_isLoggedIn && tellProcessor)
        execute({RestToolOption::Logout}, {}, output);
    m_isLoggedIn = false;
    m_folder.reset();
}

bool CRestTool::makeFolder()
{
    if (!m_folder || !m_folder->isValid())
        m_folder = std::make_unique<QTemporaryDir>(CGlobal::g_engineTmpDir.absoluteFilePath("wexorest"));
    if (!m_folder->isValid())
        LOG_ERROR(QString("Unable to create a folder for the REST tool: %1").arg(m_folder->errorString()));
    return m_folder->isValid();
}

int CRestTool::login(const WexoCredentials& credentials)
{
    QStringList arguments{RestToolOption::Login};
    QByteArray input;
    if (!credentials.isEmpty()) {
        // The password travels through standard input, and so is not among the arguments that
        // execute() passes on and logs. Empty credentials give a bare login.
        arguments << RestToolOption::UserName << credentials.userName << RestToolOption::PasswordFromInput;
        input = credentials.password.toUtf8() + '\n';
    }

    QByteArray output;
    const int rc = execute(arguments, input, output);
    // A failed login also clears a flag left from a forgotten session, so the next run() starts
    // with a login.
    m_isLoggedIn = rc == RetCode::Ok;
    return rc;
}

int CRestTool::execute(const QStringList& arguments, const QByteArray& input, QByteArray& output)
{
    if (!makeFolder())
        return RetCode::Failed;

    ChildOptions options;
    options.timeout = ToolTimeout;
    options.input = input;
    const QStringList session{RestToolOption::CacheDirectory, m_folder->path()};
    const ChildResult result = runChild(REST_BINARY_LOCATION_LINUX, arguments + session, options);
    // Set before the status is checked, so a caller has the tool's output after a failure too.
    output = result.output;
    if (result.succeeded())
        return RetCode::Ok;

    LOG_ERROR(QString("%1 %2 failed with status %3: %4")
                  .arg(REST_BINARY_LOCATION_LINUX, maskedArguments(arguments),
                       QString::number(result.exitCode), QString::fromUtf8(result.error).simplified()));
    // The status travels on as a RetCode, and there one number besides 0 means success.
    return result.exitCode == RetCode::Success ? RetCode::Failed : result.exitCode;
}
