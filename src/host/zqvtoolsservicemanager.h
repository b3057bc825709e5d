#pragma once

#include <QSharedPointer>
#include <QString>

/// Makes Qarn's executable a service of the host, and controls it. Nothing here waits for the service
/// or prints; failures are logged.
class CZQVToolsServiceManager
{
public:
    virtual ~CZQVToolsServiceManager() = default;

    /// RetCode::ServiceNotRegistered, ServiceRunning or ServiceStopped; in place of the last two,
    /// ServiceStopPending and ServiceStartPending once this object has asked for the opposite. A start
    /// is pending only while the new process lives.
    virtual int getServiceStatus() = 0;

    /// Whether a process started as the service lives, whether or not the service is still registered.
    virtual bool isServiceProcessRunning() = 0;
    /// Whether that process is this one, which stops only once the command that it runs has ended.
    virtual bool isServiceThisProcess() = 0;

    // These give RetCode::Ok or RetCode::Failed.
    virtual int startService() = 0;
    virtual int stopService() = 0;
    virtual int installService(const QString& executablePath) = 0;
    virtual int unInstallService() = 0;
};

using CZQVToolsServiceManagerSharedPtr = QSharedPointer<CZQVToolsServiceManager>;
