#include "logger.h"

#include "global.h"
#include "loggerprivate.h"
#include "textutil.h"

#include <QFileInfo>

namespace {

CLogger::AuditLogFactory& auditLogFactory()
{
    static CLogger::AuditLogFactory factory;
    return factory;
}

QString sourceLocation(const QByteArray& sourceFile, int line)
{
    return QString("%1:%2").arg(QFileInfo(QString::fromUtf8(sourceFile)).fileName(), QString::number(line));
}

} // namespace

CLogger::CLogger() = default;

CLogger::CLogger(const QString& name, LogMode mode, bool location, bool second, LogFormat format)
{
    m_settings.name = name;
    m_settings.mode = mode;
    m_settings.withLocation = location;
    m_settings.second = second;
    m_settings.format = format;
}

CLogger::CLogger(const CLogger& other) : m_settings(other.m_settings) {}

CLogger& CLogger::operator=(const CLogger& other)
{
    if (this != &other) {
        close();
        m_settings = other.m_settings;
    }
    return *this;
}

CLogger::~CLogger()
{
    close();
}

void CLogger::close()
{
    // reset() detaches before it destroys, so what the audit log writes on its way out is dropped.
    d.reset();
}

void CLogger::setAuditLogFactory(AuditLogFactory factory)
{
    auditLogFactory() = std::move(factory);
}

QString CLogger::typeToString(LogType type)
{
    switch (type) {
    case INFO:
        return "[INFO]";
    case WARN:
        return "[WARN]";
    case ERROR:
        return "[ERROR]";
    case DEBUG:
        return "[DEBUG]";
    }
    return "UNKNOWN";
}

bool CLogger::initialize()
{
    close();
    d = std::make_unique<CLoggerPrivate>(m_settings.columnWidths, m_settings.format);
    return true;
}

void CLogger::setDebugMode(bool on)
{
    m_settings.debugMode = on;
}

bool CLogger::getDebugMode() const
{
    return m_settings.debugMode;
}

bool CLogger::isColumn(int column) const
{
    return column >= 0 && column < static_cast<int>(m_settings.columnWidths.size());
}

void CLogger::setColumnLength(int column, int width)
{
    if (isColumn(column))
        m_settings.columnWidths[column] = width;
}

int CLogger::getColumnLength(int column) const
{
    return isColumn(column) ? m_settings.columnWidths[column] : 0;
}

void CLogger::setLogFormat(LogFormat format)
{
    m_settings.format = format;
}

CLogger::LogFormat CLogger::getLogFormat() const
{
    return m_settings.format;
}

bool CLogger::registerLogFile(const QString& path, const QString& title)
{
    return d && !path.isEmpty() && d->slot_addFile(path, title);
}

void CLogger::unregisterLogFile(const QString& path)
{
    if (d)
        d->slot_removeFile(path);
}

void CLogger::postLog(const QString& logFilePath, LogType type, const QByteArray& sourceFile, int line,
                      const QString& message, int code, int /*level*/)
{
    if (!d || (type == DEBUG && !m_settings.debugMode))
        return;

    LogRecord record;
    record.tag = typeToString(type);
    record.time = QDateTime::currentDateTime();
    if (m_settings.withLocation)
        record.location = sourceLocation(sourceFile, line);
    // Logs are read on root's terminal too, and many a record quotes text from Wexo or an image.
    record.message = printableText(maskSecrets(message), LineBreaks::Keep);
    const bool isTrouble = type == WARN || type == ERROR;
    record.code = code == HealthLogCode::None && isTrouble ? HealthLogCode::Service : code;
    d->slot_logMessage(logFilePath, record);
}

void CLogger::postEventLog(const QString& message, int result, const QString& component, bool withDetails,
                           int mode, int logTo)
{
    if (!d)
        return;
    d->healthLog().initializeAuditLogger(auditLogFactory());
    if (CAuditSink* auditLog = d->healthLog().auditLog()) {
        // An event quotes an installer's output and names a component from Wexo's queue, both read on
        // root's terminal from the syslog and the health log.
        const QString text = printableText(maskSecrets(message), LineBreaks::Keep);
        auditLog->write(withDetails ? d->healthLog().shareOf(text) : text, result,
                        printableText(component, LineBreaks::Replace), withDetails,
                        static_cast<CAuditSink::LogMode>(mode), static_cast<CAuditSink::LogTo>(logTo));
    }
}

void CLogger::postLogsToZEKT()
{
    if (!d)
        return;
    d->healthLog().initializeAuditLogger(auditLogFactory());
    d->healthLog().logToBlackBox();
}

QSet<QString> CLogger::healthLogMessages() const
{
    return d ? d->healthLog().postedMessages() : QSet<QString>{};
}

void CLogger::skipHealthLogRepeats(const QSet<QString>& messages)
{
    if (d)
        d->healthLog().skipRepeats(messages);
}

void postGlobalLog(CLogger::LogType type, const char* sourceFile, int line, const QString& message, int code)
{
    if (CGlobal::gp_logger)
        CGlobal::gp_logger->postLog(CGlobal::g_gLogFilepath, type, sourceFile, line, message, code);
}

void logEvent(const QString& message, int result, const QString& component, bool withDetails)
{
    if (CGlobal::gp_logger)
        CGlobal::gp_logger->postEventLog(message, result, component, withDetails);
}

void flushHealthLog()
{
    if (CGlobal::gp_logger)
        CGlobal::gp_logger->postLogsToZEKT();
}
