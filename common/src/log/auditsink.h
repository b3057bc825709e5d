#pragma once

#include <QString>

/// What a log record is to the management processor's health log. Text with any code but None is
/// collected and sent there.
namespace HealthLogCode {
enum Code : int { None = 0, Installation = 1, OnDemand = 6, Service = 7, Installer = 8 };
} // namespace HealthLogCode

/// The outcome that an event reports. Every negative value is a failure.
namespace EventResult {
enum Result : int { Failed = -1, Success = 0, RebootRequired = 1, UpToDate = 2 };
} // namespace EventResult

/// The audit log as the logger sees it. The audit log needs the channel library and the logger itself,
/// so it lives in a higher layer and is handed down (CLogger::setAuditLogFactory).
class CAuditSink
{
public:
    enum LogMode : int { SystemLog = 1, HealthLog = 2, SystemAndHealthLog = SystemLog | HealthLog };
    enum LogTo : int { DefaultLog = 1 };

    virtual ~CAuditSink() = default;

    /// Whether the health log takes text at present.
    virtual bool isReady() const = 0;
    /// Writes one event.
    virtual bool write(const QString& text, int result, const QString& component, bool withDetails,
                       LogMode mode, LogTo logTo) = 0;
    /// Sends one batch of log text.
    virtual bool writeLogger(const QString& text, int code) = 0;
};
