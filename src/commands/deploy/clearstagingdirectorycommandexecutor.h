#pragma once

#include "commandexecutor.h"

#include <QString>

/// Empties the staging directory, unless the request state says that its content is in use, another process
/// works on it, or it is not Qarn's own (CStagingFolder).
class CClearStagingDirectoryCommandExecutor : public CCommandExecutor
{
public:
    /// `allowWhileInProgress` covers "Staging", "Installing" and "InstalledPendingReboot", and "Staged" too.
    CClearStagingDirectoryCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                          bool allowWhenStaged, bool allowWhileInProgress);

    /// 0 when the directory is empty afterwards or does not exist, 1 when refused or failed, and also when
    /// anything stayed in it.
    int execute() override;
    bool isCommandAllowed() override;

private:
    int clear(const QString& directory);
    QString leaveBrandedDirectory();

    bool m_allowWhenStaged;
    bool m_allowWhileInProgress;
};
