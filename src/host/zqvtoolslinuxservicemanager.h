#pragma once

#include "zqvtoolsservicemanager.h"

#include <optional>

class CNAXOInterface;

/// A first argument that contains this, in any case, makes the executable the service.
inline const QString SERVICE_ARGUMENT = "/svc";

/// The service manager for hosts with SysV init, as ESXi is, and for hosts with systemd.
///
/// The service is registered when its init script is installed, and runs while a process holds the
/// service lock (servicelock.h). A pid file that outlived its process counts for nothing.
class CZQVToolsLinuxServiceManager : public CZQVToolsServiceManager
{
public:
    explicit CZQVToolsLinuxServiceManager(CNAXOInterface& naxoInterface);

    int getServiceStatus() override;
    bool isServiceProcessRunning() override;
    bool isServiceThisProcess() override;
    int startService() override;
    int stopService() override;
    /// The scripts name the installed executable themselves, so the path is not read.
    int installService(const QString& executablePath) override;
    int unInstallService() override;

    /// The process that holds the service lock, this one included.
    static std::optional<int> runningServicePid();

    /// True when the host uses systemd.
    virtual bool checkLinuxOSVersion();
    static bool usesSystemd(const QString& osName, const QString& osVersion);

private:
    CNAXOInterface& m_naxoInterface;
    qint64 m_startedPid = 0; ///< 0 until this object has started the service.
    bool m_stopRequested = false;
};
