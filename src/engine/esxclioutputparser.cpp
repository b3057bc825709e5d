#include "esxclioutputparser.h"

#include "constants.h"
#include "logger.h"
#include "retcode.h"
#include "textutil.h"

#include <QRegExp>
#include <QStringList>

namespace {

enum class ReportKind { Result, InstallationError, DependencyError };

const QHash<QString, ReportKind> reportKinds = {
    {"Installation Result:", ReportKind::Result},
    {"Installation Result", ReportKind::Result},
    {"[InstallationError]", ReportKind::InstallationError},
    {"[DependencyError]", ReportKind::DependencyError},
};

struct SuccessMessage
{
    const char* text;
    int resultCode;
};

constexpr SuccessMessage successMessages[] = {
    {"Host is not changed", InstallResult::NotChanged},
    {"Operation finished successfully", InstallResult::Installed},
    {"update completed successfully", InstallResult::Installed},
};

const QHash<int, QString> exitStatusMessageIds = {
    {InstallResult::Installed, UpdateSuccessOnly},
    {InstallResult::RebootRequired, UpdateRebootRequired},
    {InstallResult::NotChanged, UpToDate},
    {InstallResult::NotRequired, UpToDate},
    {InstallResult::Cancelled, UpdateCancelled},
    {InstallResult::DependencyFailure, UpdateDependencyFailure},
    {InstallResult::Aborted, UpdateInternalError},
};

} // namespace

int CEsxcliOutputParser::process(const QString& output, componentType type)
{
    m_resultsHeld = true;
    m_output = output.trimmed();
    setResult(InstallResult::Aborted, UpdateFailed);

    switch (type) {
    case SoftwareBundle:
        if (extractHeaderString() != RetCode::Ok)
            return RetCode::Failed;
        extractAttributes();
        calculateDeployResults();
        return RetCode::Ok;
    case HardwareComponent:
        extractExitStatusAndCalculateMessageId();
        return RetCode::Ok;
    }
    LOG_ERROR("ESXCLI console output from an unknown component type is provided");
    return RetCode::Failed;
}

int CEsxcliOutputParser::getDeployResults(int& resultCode, QString& messageId) const
{
    if (!m_resultsHeld)
        return RetCode::Failed;
    resultCode = m_resultCode;
    messageId = m_messageId;
    return RetCode::Ok;
}

void CEsxcliOutputParser::calculateMessageId(int resultCode, QString& messageId)
{
    m_resultCode = resultCode;
    calculateMessageId();
    messageId = m_messageId;
}

void CEsxcliOutputParser::clearResults()
{
    m_header.clear();
    m_attributes.clear();
    m_errorText.clear();
    m_resultsHeld = false;
}

int CEsxcliOutputParser::extractHeaderString()
{
    m_header = m_output.section('\n', 0, 0).simplified();
    if (reportKinds.contains(m_header))
        return RetCode::Ok;
    setUnrecognised(
        QString("ESXCLI console output has an unknown header string = [%1]").arg(oneLine(m_header)));
    return RetCode::Failed;
}

void CEsxcliOutputParser::extractAttributes()
{
    m_attributes.clear();
    m_errorText.clear();

    const QStringList lines = m_output.split('\n').mid(1);
    if (reportKinds.value(m_header) != ReportKind::Result) {
        m_errorText = lines.join('\n').simplified();
        return;
    }
    for (const QString& line : lines) {
        if (line.contains(':'))
            m_attributes.insert(line.section(':', 0, 0).simplified(), line.section(':', 1).simplified());
        else
            LOG_INFO(QString("Ignoring line [%1]").arg(line.simplified()));
    }
}

void CEsxcliOutputParser::calculateDeployResults()
{
    switch (reportKinds.value(m_header)) {
    case ReportKind::Result:
        judgeResultReport();
        break;
    case ReportKind::InstallationError:
        if (containsIgnoreCase(m_errorText, "Could not find a trusted signer"))
            setResult(InstallResult::Aborted, UpdateInvalidFile);
        else
            setUnrecognised("ESXCLI console output has an unknown installation error");
        break;
    case ReportKind::DependencyError:
        if (containsIgnoreCase(m_errorText, "change the host acceptance level"))
            setResult(InstallResult::DependencyFailure, UpdateDependencyFailure);
        else
            setUnrecognised("ESXCLI console output has an unknown dependency error");
        break;
    }
}

void CEsxcliOutputParser::judgeResultReport()
{
    const QString message = m_attributes.value("Message");
    for (const SuccessMessage& known : successMessages) {
        if (!containsIgnoreCase(message, known.text))
            continue;
        if (equalsIgnoreCase(m_attributes.value("Reboot Required"), "true"))
            setResult(InstallResult::RebootRequired, UpdateRebootRequired);
        else
            setResult(known.resultCode, UpdateSuccessOnly);
        return;
    }
    setUnrecognised(QString("ESXCLI console output Message string [%1] does not match known values")
                        .arg(oneLine(message)));
}

void CEsxcliOutputParser::extractExitStatusAndCalculateMessageId()
{
    QRegExp exitStatus("Exit Status: ([0-9])");
    if (exitStatus.indexIn(m_output) < 0) {
        setUnrecognised("ESXCLI console output does not have exit status");
        return;
    }
    m_resultCode = exitStatus.cap(1).toInt();
    calculateMessageId();
}

void CEsxcliOutputParser::calculateMessageId()
{
    m_messageId = exitStatusMessageIds.value(m_resultCode, UpdateFailed);
}

void CEsxcliOutputParser::setResult(int resultCode, const QString& messageId)
{
    m_resultCode = resultCode;
    m_messageId = messageId;
}

void CEsxcliOutputParser::setUnrecognised(const QString& reason)
{
    setResult(InstallResult::Failed, UpdateFailed);
    LOG_ERROR(reason);
    LOG_INFO(QString("ESXCLI console output is : %1").arg(oneLine(m_output)));
}
