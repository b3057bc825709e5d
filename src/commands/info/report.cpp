// The status lines of the report, and where the report goes.

#include "report.h"

#include "global.h"
#include "logger.h"
#include "naxointerface.h"
#include "reportformat.h"
#include "textutil.h"

#include <QDateTime>

#include <chrono>

namespace {

using std::chrono::minutes;

/// For so long after its time a schedule is still carried out.
constexpr minutes ScheduleWindow{15};

/// Zero when either time cannot be read.
minutes wholeMinutesBetween(const QString& from, const QString& to)
{
    const std::chrono::seconds difference(
        QDateTime::fromString(from, Qt::ISODate).secsTo(QDateTime::fromString(to, Qt::ISODate)));
    return std::chrono::duration_cast<minutes>(difference);
}

QString describeWaitingSchedule(const QString& status, minutes remaining)
{
    if (remaining > minutes::zero())
        return QString("%1 (%2 minutes remaining until deployment)").arg(status).arg(remaining.count());
    if (-remaining <= ScheduleWindow) {
        return QString("%1 (%2 minutes have passed since the scheduled time, schedule will be executed in "
                       "next polling interval)")
            .arg(status)
            .arg(-remaining.count());
    }
    return QString("%1 (More than 15 minutes have passed since the scheduled time, schedule could not be "
                   "honored)")
        .arg(ScheduleStatus::Missed);
}

QString describeOptionalComponents(const CHIntent& choices)
{
    QStringList chosen;
    for (const QString& name : {Member::KUVO, Member::SNMP, Member::WBEM}) {
        if (choices.flag(name))
            chosen << name;
    }
    return chosen.isEmpty() ? "None" : chosen.join(',');
}

} // namespace

CZQVToolsReport::CZQVToolsReport(CNAXOInterface& naxoInterface, CNAXOAdapter& naxoAdapter,
                                 const QString& fileName, bool toFile)
    : m_interface(naxoInterface), m_adapter(naxoAdapter), m_toFile(toFile), m_file(fileName)
{
    initializeReportContent();
    if (toFile && !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        LOG_ERROR(QString("Failed to open %1 for writing").arg(fileName));
}

void CZQVToolsReport::printResults(bool zenthraMode)
{
    readStatusFields(zenthraMode);
    displayStatusFields();

    if (m_interface.isVostrelMode()) {
        LOG_INFO("Vostrel Mode : Fetch Wexo task queue directly");
        return;
    }
    FormatType view = DeploymentResults;
    if (hasInventoryToShow(view) && readInventoryReport(view))
        displayInventoryReport(view);
}

bool CZQVToolsReport::hasInventoryToShow(FormatType& view)
{
    using namespace RequestState;
    view = isOneOfIgnoreCase(m_requestStatus, {Staged, Installing, Scheduled}) ? StagingResults
                                                                               : DeploymentResults;
    if (equalsIgnoreCase(m_requestStatus, Scheduled))
        return !hasAdditionalMessage(RetCode::RetryStageAtScheduleTime);
    return !isOneOfIgnoreCase(m_requestStatus, {Idle, Pending, Staging, StageFailed, ScheduleFailed});
}

bool CZQVToolsReport::hasAdditionalMessage(int code)
{
    const HIntentList ids = m_interface.getHIntentList(ZQVTOOLS_SETTINGS_NS, Member::AdditionalMessageIDs);
    return isOneOfIgnoreCase(convertRetCodeToMessageID(code), CNAXOInterface::getAddMsgIDStrList(ids));
}

// ---- Reading

/// A label that is given no value shows an empty one.
void CZQVToolsReport::initializeReportContent()
{
    m_status.amm(StatusLabel::ForceDeploy, ReportFormat::yesOrNo(false));
}

void CZQVToolsReport::readStatusFields(bool zenthraMode)
{
    m_requestStatus = m_interface.getString(ZQVTOOLS_SETTINGS_NS, Member::RequestStatus);
    m_status.amm(StatusLabel::TaskStatus, readTaskStatus(zenthraMode));
    readUpdateManager();
    m_status.amm(StatusLabel::StagingDirectory, m_interface.getString(ZQVTOOLS_NS, Member::StagingDirectory));
    readBaseline();
    m_status.amm(StatusLabel::Mode, m_interface.getString(ZQVTOOLS_NS, Member::Mode));
    // A number or a flag that was not read shows empty, as a text does: 0 or false would pass for a value.
    if (m_interface.isLoaded(ZQVTOOLS_NS))
        m_status.amm(StatusLabel::PollingInterval,
                     m_interface.getInteger(ZQVTOOLS_NS, Member::PollingIntervalInMinutes));
    readInstallationOptions();
    readSchedule();
    if (m_interface.isLoaded(ZQVTOOLS_SETTINGS_NS))
        m_status.amm(StatusLabel::QueuedUpdates,
                     m_interface.getBool(ZQVTOOLS_SETTINGS_NS, Member::EnableWexoQueuedUpdates));
    readUserAction(zenthraMode);
    readSecurityMode();
}

QString CZQVToolsReport::readTaskStatus(bool zenthraMode)
{
    if (m_interface.isVostrelMode())
        return "To get the WEXO Queued Update Deploy status, refer the Inventory Report";
    const HIntentList tasks = zenthraMode
                                  ? m_interface.getHIntentList(ZQVTOOLS_TASKSETTINGS_NS, Member::TaskSettings)
                                  : HIntentList();
    return ReportFormat::taskStatus(tasks, m_requestStatus);
}

void CZQVToolsReport::readUpdateManager()
{
    const QString requestor = m_interface.getString(ZQVTOOLS_NS, Member::OperationRequestor);
    LOG_INFO(QString("State = %1 Update Manager = %2").arg(m_requestStatus, requestor));
    if (!equalsIgnoreCase(requestor, OperationRequestorKind::Tandor)) {
        m_status.amm(StatusLabel::UpdateManager, requestor);
        return;
    }
    m_status.amm(StatusLabel::UpdateManager, OperationRequestorKind::TandorDisplayName);
    // The appliance need not write every member of its request: a missing one shows as empty.
    const COperatingSystemSettingsNS request = m_interface.getOperatingSystemSettingsNS();
    m_status.amm(StatusLabel::UpdateManagerUrl, request.text(Member::ApplianceUri));
    m_status.amm(StatusLabel::DeployType, request.text(Member::InstallType));
}

void CZQVToolsReport::readBaseline()
{
    QString uri = m_interface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaseline);
    CGlobal::maskUsernameAndPassword(uri);
    m_status.amm(StatusLabel::BaselineUri, uri);

    const QString version = m_interface.getString(ZQVTOOLS_SETTINGS_NS, Member::UriBaselineVersion);
    const bool isUnstaged = version.isEmpty() && m_interface.isLoaded(ZQVTOOLS_SETTINGS_NS);
    m_status.amm(StatusLabel::BaselineVersion, isUnstaged ? "Waiting for staging" : version);
}

void CZQVToolsReport::readInstallationOptions()
{
    if (!m_interface.isLoaded(ZQVTOOLS_SETTINGS_NS)) {
        m_status.amm(StatusLabel::ForceDeploy, QString());
        return;
    }
    if (const HSharedPtr options =
            m_interface.getHIntent(ZQVTOOLS_SETTINGS_NS, Member::InstallationOptions)) {
        m_status.amm(StatusLabel::ForceDeploy, ReportFormat::yesOrNo(options->flag(Member::Rewrite)
                                                                     || options->flag(Member::Downgrade)));
    }
    if (const HSharedPtr choices = m_interface.getHIntent(ZQVTOOLS_SETTINGS_NS, Member::OptionalComponents))
        m_status.amm(StatusLabel::OptionalComponents, describeOptionalComponents(*choices));
}

void CZQVToolsReport::readSchedule()
{
    const HSharedPtr schedule = m_interface.getHIntent(ZQVTOOLS_SETTINGS_NS, Member::Schedule);
    const QString time = schedule ? schedule->text(Member::DateTime) : QString();
    if (time.isEmpty())
        return;

    const QString now = m_interface.getWexoCurrentTime();
    QString status = schedule->text(Member::ScheduleStatus);
    if (equalsIgnoreCase(status, ScheduleStatus::Waiting))
        status = describeWaitingSchedule(status, wholeMinutesBetween(now, time));

    m_status.amm(StatusLabel::ScheduledTime,
                 QString("%1(+15 minutes window to execute the schedule)").arg(time));
    m_status.amm(StatusLabel::CurrentTime, now);
    m_status.amm(StatusLabel::ScheduledStatus, status);
}

void CZQVToolsReport::readSecurityMode()
{
    // A Wexo that this run has given up tells no state, and "None" would read as one.
    QString state = "None";
    if (m_adapter.getSecurityStatus(state) == RetCode::Ok && !m_adapter.hasGivenUpOnWexo())
        m_status.amm(StatusLabel::SecurityMode, state);
}

// ---- Writing

void CZQVToolsReport::displayStatusFields()
{
    using namespace StatusLabel;
    QStringList labels = {UpdateManager};
    if (equalsIgnoreCase(m_status.text(UpdateManager), OperationRequestorKind::TandorDisplayName))
        labels << UpdateManagerUrl << DeployType;
    labels << TaskStatus << StagingDirectory;
    if (!m_interface.isVostrelMode())
        labels << BaselineUri << BaselineVersion;
    labels << Mode << PollingInterval << ForceDeploy << OptionalComponents;
    if (!m_status.text(ScheduledTime).isEmpty())
        labels << ScheduledStatus << ScheduledTime;
    if (!m_status.text(CurrentTime).isEmpty())
        labels << CurrentTime;
    labels << QueuedUpdates << UserAction;
    if (m_status.hasMember(SecurityMode))
        labels << SecurityMode;

    for (const QString& label : labels)
        displayOneLineComponentReport(label);
}

void CZQVToolsReport::displayOneLineComponentReport(const QString& label)
{
    displayOneLine(label, m_status.text(label));
}

void CZQVToolsReport::displayOneLine(const QString& label, const QString& value)
{
    printReportMessage(ReportFormat::labelledLine(label, value));
}

void CZQVToolsReport::printReportMessage(const QString& text)
{
    if (!m_toFile)
        CGlobal::printOnConsole(text, /*newline=*/true);
    else if (m_file.isOpen())
        m_file.write(printableText(text, LineBreaks::Keep).toUtf8() + '\n');
}
