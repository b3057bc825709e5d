#pragma once

#include "commandexecutor.h"

#include <QString>

/// Empties the staging directory, unless the request state says that its content is in use.
class CClearStagingDirectoryCommandExecutor : public CCommandExecutor
{
public:
    /// `allowWhileInProgress` covers "Staging", "Installing" and "InstalledPendingReboot", and "Staged" too.
    CClearStagingDirectoryCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                          bool allowWhenStaged, bool allowWhileInProgress);

    /// 0 when the directory is empty afterwards or does not exist, 1 when refused or failed.
    int execute() override;
    bool isCommandAllowed() override;

private:
    QString leaveBrandedDirectory();

    bool m_allowWhenStaged;
    bool m_allowWhileInProgress;
};
