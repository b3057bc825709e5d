#pragma once

#include "commandexecutor.h"

/// One component of an install set.
struct InstallSetEntry
{
    QString fileName; ///< Always a plain file name.
    QString executionParameters;
    int waitTimeSeconds = 0;
};

/// DEPLOY with "offlinehighsecurity": copies the components that the install set on the virtual floppy
/// names from the service pack into the staging directory, and announces each in the log. It sends the
/// processor no REST request, prints nothing, and runs no component.
class CHighSecurityOfflineDeployCommandExecutor : public CCommandExecutor
{
public:
    CHighSecurityOfflineDeployCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                                              bool specialMode);

    /// Always Failed, since nothing has been installed: its last line tells how far it came, the log more.
    int execute() override;

    /// False outside the offline environment.
    bool isCommandAllowed() override;

private:
    /// The entries for Qarn of the install set on the drive mounted at `floppy`.
    static QList<InstallSetEntry> readInstallSet(const QString& floppy);
    /// Appends the entries that are for a host agent to apply, in the order of the file.
    static void getComponentListFromInstallSet(const QString& filePath, QList<InstallSetEntry>& entries);
    /// How many were announced.
    static int deployEntries(const QList<InstallSetEntry>& entries);
    static void deployComponent(const QString& stagingDirectory, const QString& fileName,
                                const QStringList& parameters);

    const bool specialMode;
};
