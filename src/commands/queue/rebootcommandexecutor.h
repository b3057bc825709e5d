#pragma once

#include "commandexecutor.h"

#include <QString>

/// Reboots the host as the reboot options say. It is the activate command, and the reboot step of the
/// executors that hold one.
class CRebootCommandExecutor : public CCommandExecutor
{
public:
    /// The service never asks for confirmation. In `taskQueueMode` the request state is neither checked
    /// nor written.
    CRebootCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                           bool askConfirmation, bool taskQueueMode);

    /// RetCode::Success once the host is counting down, RetCode::RebootError when it refused, and another
    /// code when it was not asked.
    int execute() override;
    bool isCommandAllowed() override;

private:
    bool isConfirmed();
    int publishState(const QString& state, int code);
    bool rebootServer(const QString& message, unsigned int delaySeconds);
    bool rebootEsxiServer(const QString& message, unsigned int delaySeconds);
    void reportMaintenanceMode();
    QString commandLogPath(const QString& fileName);

    bool m_askConfirmation;
    bool m_taskQueueMode;
};
