#pragma once

#include "auditsink.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class CLoggerPrivate;

/// Writes records to log files, each on disk when postLog() returns, and collects those that carry a
/// health-log code for the management processor. Secrets are masked (maskSecrets). For one thread only.
///
/// Most code needs only the macros and functions at the end of this file.
class CLogger
{
public:
    enum LogType : int { INFO = 0, WARN = 1, ERROR = 2, DEBUG = 3 };
    enum LogMode : int { GeneralMode = 0, GlobalMode = 1 };
    enum LogFormat : int { Columns = 1, MessageBlock = 2, OneLine = 3 };

    using AuditLogFactory = std::function<std::unique_ptr<CAuditSink>()>;

    CLogger();
    CLogger(const QString& name, LogMode mode, bool location, bool second, LogFormat format);
    /// A copy takes the settings only, and writes nothing until it is initialized.
    CLogger(const CLogger& other);
    CLogger& operator=(const CLogger& other);
    ~CLogger();

    /// How every logger makes its audit log, at its first event or flush. Without one, events are dropped.
    static void setAuditLogFactory(AuditLogFactory factory);
    static QString typeToString(LogType type);

    /// Widths and format are fixed here; later changes do not reach the files.
    bool initialize();

    void setDebugMode(bool on);
    bool getDebugMode() const;
    void setColumnLength(int column, int width);
    int getColumnLength(int column) const;
    void setLogFormat(LogFormat format);
    LogFormat getLogFormat() const;

    /// Opens the file for appending and writes a banner; false also when it is registered already.
    bool registerLogFile(const QString& path, const QString& title);
    void unregisterLogFile(const QString& path);

    /// A record for a path that is not registered is dropped. Warnings and errors without a code go to
    /// the health log as HealthLogCode::Service. `level` has no effect.
    void postLog(const QString& logFilePath, LogType type, const QByteArray& sourceFile, int line,
                 const QString& message, int code, int level = 3);
    /// Hands an event to the audit log. With details, the event is the component and its outcome, and
    /// the message follows as a record of its own, cut to what is left of the run's share of the
    /// health log.
    void postEventLog(const QString& message, int result, const QString& component, bool withDetails,
                      int mode = CAuditSink::SystemAndHealthLog, int logTo = CAuditSink::DefaultLog);
    /// Sends the collected text to the health log.
    void postLogsToZEKT();

    /// The messages of the records that the health log has had from this logger, or that it left out
    /// because it had them from the one before.
    QSet<QString> healthLogMessages() const;
    /// Records of these messages go to the files only: a logger for the next run takes them from the last
    /// run's, so that an error that every run meets reaches the small health log once.
    void skipHealthLogRepeats(const QSet<QString>& messages);

private:
    struct Settings
    {
        QString name = "General";
        LogMode mode = GeneralMode;
        LogFormat format = OneLine;
        std::array<int, 2> columnWidths = {33, 90};
        bool debugMode = false;
        bool withLocation = true;
        bool second = false;
    };

    bool isColumn(int column) const;
    void close();

    std::unique_ptr<CLoggerPrivate> d;
    Settings m_settings;
};

// All of the following use the global logger, and do nothing while there is none.

void postGlobalLog(CLogger::LogType type, const char* sourceFile, int line, const QString& message, int code);

/// CLogger::postEventLog(), to the system log and the health log.
void logEvent(const QString& message, int result = EventResult::Success, const QString& component = {},
              bool withDetails = false);

/// CLogger::postLogsToZEKT().
void flushHealthLog();

// <syslog.h> defines LOG_INFO and LOG_DEBUG as well, so no source file can include both.
#define LOG_WITH_CODE(type, code, message) postGlobalLog(type, __FILE__, __LINE__, message, code)
#define LOG_INFO(message) LOG_WITH_CODE(CLogger::INFO, HealthLogCode::None, message)
#define LOG_WARN(message) LOG_WITH_CODE(CLogger::WARN, HealthLogCode::None, message)
#define LOG_ERROR(message) LOG_WITH_CODE(CLogger::ERROR, HealthLogCode::None, message)
#define LOG_DEBUG(message) LOG_WITH_CODE(CLogger::DEBUG, HealthLogCode::None, message)
/// Information that must also reach the health log (code 7), as every warning and error does.
#define LOG_HEALTH(message) LOG_WITH_CODE(CLogger::INFO, HealthLogCode::Service, message)
