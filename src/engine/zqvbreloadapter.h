#pragma once

#include "hintent.h"
#include "inventoryvalues.h"
#include "namespaces.h"

#include <QString>
#include <QStringList>

class CNAXOAdapter;
class CNAXOInterface;

/// The three runs of the update manager. The words also name their log archives.
namespace BreloOperation {
inline const QString Stage = "Stage";
inline const QString Deploy = "Deploy";
inline const QString Verify = "Verify";
} // namespace BreloOperation

/// Drives one installation of the update manager, Brelo: writes its encrypted input file, runs it and reads
/// its reports. It does not prove that the installation is the maker's; CSecurityUtility does that first.
///
/// An adapter serves one operation: construct it, call checkZQVBRELOVersion() (the input file depends on the
/// version), then stage(), install() or verify(). Each section below is implemented in the source file that
/// its heading names. Unless said otherwise an int result is RetCode::Ok or RetCode::Failed.
class CZQVBRELOAdapter
{
public:
    /// `zqvbreloDir` holds the update manager, its input files and its combined report; `sourcePath` holds
    /// the components. `specialMode` is for the offline environment: a deployment gets one hour instead of
    /// six, the report is also sought in the update manager's temporary folder, and every component that
    /// waited for a reboot counts as activated. Touches nothing.
    CZQVBRELOAdapter(const QString& zqvbreloDir, const QString& sourcePath, CNAXOInterface& naxoInterface,
                     CNAXOAdapter& naxoAdapter, bool specialMode, bool debranded);
    CZQVBRELOAdapter(const CZQVBRELOAdapter&) = delete;
    CZQVBRELOAdapter& operator=(const CZQVBRELOAdapter&) = delete;

    // ---- Running it, and its places (zqvbreloadapter.cpp) ----

    /// One of RetCode::ManagerSuccess to ManagerComponentFailed, or Failed when it did not start, crashed,
    /// ran out of time or gave an unknown exit code. Never Ok.
    int runZQVBRELO(const QStringList& arguments, int timeoutMs, const QString& input,
                    const QString& rootDirectory);
    /// Why the last run of runZQVBRELO() gave Failed: "ended with the status N" for a crash or an exit code
    /// of none of its own, "did not end" when it could not be started or ran out of time, "was not started"
    /// when its folder could not be had. Empty when it ended with one of its own exit codes, or has not run.
    QString lastRunFailure() const { return m_lastRunFailure; }
    /// Makes the update manager's temporary folder one of root's alone, setting aside one that others
    /// could have changed. False, logged, when that cannot be had; the update manager must not run then.
    static bool claimWorkingFolder();
    /// The result, as above, that an exit code stands for.
    static int validateCommandResponse(int exitCode);
    /// Whether that result is ManagerSuccess, ManagerRebootRequired or ManagerUpToDate.
    static bool isSuccessfulRun(int result);
    /// The NodeStatus that an exit code stands for.
    static QString convertToNAXONodeStatus(int exitCode);
    /// Always false: see CGlobal::checkForRunningZQVBRELOInstance().
    static bool isZQVBRELORunning();

    void getCommandArgList(QStringList& arguments, const QString& inputFile, const QString& operation);
    /// When the server has a TPM, adds the option or the input line with which this version passes it by.
    void updateTPMFlag(QStringList& arguments, QString& inputText);

    /// The update manager's temporary folder, for removeDbCacheFiles(). Always true.
    static bool getZqvbreloDirPath(bool debranded, QString& path);
    /// The folder of the update manager's own logs.
    static QString getDefaultDirectoryFilePath(bool debranded);
    static QString getPathToInstallDetailsXML(bool debranded);
    /// Ok also when there was no such file.
    static int removeInstallDetailsXML(bool debranded);

    // ---- Its version (zqvbreloversion.cpp) ----

    /// Ok, or RetCode::ZQVBRELOExecutionError (debranded: BRELOExecutionError), ZQVBRELOVersionMismatch or
    /// BRELOVersionMismatchInHighSecurityMode.
    int checkZQVBRELOVersion();
    /// Whether the checked version can work in the management processor's security state.
    bool checkZQVBRELOVersionForHighSecurityMode();
    /// By the name of the build file in the directory; false when there is none.
    static bool isBRELODebranded(const QString& directory);
    static bool isBRELO820OrHigher(const QString& version);

    // ---- The input file (zqvbreloinputfile.cpp) ----

    /// The plain text for a BreloOperation, which may hold the processor's password. Empty, with an error
    /// logged, when a path or a credential holds a line break.
    QString prepareInputFileContents(const QString& operation);
    /// Writes the text encrypted with a new key, and hands that out.
    static int createEncryptedInputFile(const QString& text, const QString& path, QString& key);

    // ---- The service pack (zqvbreloservicepack.cpp) ----

    /// Whether the top of the directory holds a bundle file; `path` is then set.
    static bool getBPXMLFile(const QString& directory, QString& path);
    /// Ok when the directory is a service pack.
    static int isDORLOValid(const QString& directory);
    /// The version of the service pack in the source path.
    int readDORLOVersion(QString& version) const;
    /// Removes SQLite's side files in and below the directory, and follows no link. True when it found
    /// some and removed them all; false, which is no failure, also when there were none.
    static bool removeDbCacheFiles(const QString& directory);

    // ---- The inventory (zqvbrelostage.cpp) ----

    /// The dry run. The result is that of runZQVBRELO(), or ManagerGeneralFailure when a successful run left
    /// no readable report. `components` receives what a deployment would install (see ReportComponent).
    /// When one of them is Qarn itself, `ownComponentFound` is set and `ownComponentFile` names it.
    int stage(HIntentList& components, bool& ownComponentFound, QString& ownComponentFile, int timeoutMs);
    /// Reads the one combined report. `noNeedsInstall` tells that it leaves nothing to install.
    int readComponentsfromXML(HIntentList& components, bool& ownComponentFound, QString& ownComponentFile,
                              bool& noNeedsInstall, bool verifyMode);
    /// Whether the file is, by its name, a package of an earlier Qarn.
    static bool isEarlierOwnPackage(const QString& fileName);
    /// Removes the packages that would replace Qarn by an older or the same build.
    void removeQARNComponents(HIntentList& components) const;
    /// As the last report said.
    bool getFailedDependencyCompFlag() const { return m_hasFailedDependencies; }
    /// Whether a component was left out for its signature. An empty inventory then does not mean "up to
    /// date".
    bool hasSignatureFailures() const { return !m_signatureFailedComponents.isEmpty(); }

    // ---- The records of SystemInventory (zqvbreloinventory.cpp) ----
    // A record holds the strings Member::ComponentFileName, ComponentName, ComponentType, VersionInBaseline,
    // InstalledVersion and RebootRequired; a deployment adds PreviousInstalledVersion and DeploymentResult.

    /// Writes what stage() found. RetCode::CompSecurityVerficationFailed when the update manager refused a
    /// component's signature; otherwise Ok, and with nothing to install only a ComponentCount of 0 is
    /// written.
    int getInventoryResults(CZQVToolsSystemInventoryNS& inventory) const;
    /// Appends a record for each component. `rebootRequired` is only ever set. Always true.
    static bool modifyListToInventoryNAXOFormat(const HIntentList& components, HIntentList& records,
                                                int& softwareCount, int& firmwareCount, bool& rebootRequired);
    /// Replaces the records by new ones, made from the results of the install-details report.
    static void updateComponentDetailsListFromInstallDetails(const HIntentList& results,
                                                             CZQVToolsSystemInventoryNS& inventory);
    /// Merges those results into the staged records; fails when there are none.
    static int updateExistingComponentDetailsList(const HIntentList& results,
                                                  CZQVToolsSystemInventoryNS& inventory);

    // ---- Deploying (zqvbrelodeploy.cpp) ----

    /// The real run, which may take hours. The result is that of runZQVBRELO().
    int install();
    /// Writes the install-details report into the inventory. The result is the report's own, in the terms of
    /// runZQVBRELO(); Failed when there is no readable report.
    int updateDeployResults(CZQVToolsSystemInventoryNS& inventory);
    /// Sets NodeStatus to Success, and so the records that waited for a reboot, except those that this
    /// adapter's verify() found still pending. With `activateAll` or in special mode there are no
    /// exceptions, and it fails when no record was waiting. It always fails when there are no records.
    int updateActivationResults(CZQVToolsSystemInventoryNS& inventory, bool activateAll) const;

    // ---- Verifying (zqvbreloverify.cpp) ----

    /// Another dry run: Ok when nothing is left to install, RetCode::ActivationFailed when something is,
    /// ManagerGeneralFailure without a readable report, or the failure of runZQVBRELO().
    int verify();
    /// Judges what the last report still lists. The result means nothing.
    int VerificationFailedCompCheck(bool& noNeedsInstall);
    /// True when a file of the update manager is MISSING.
    bool compareZQVBRELOFiles() const;
    /// Ok when the inventory has records and the file of each, the excluded ones apart, is staged.
    int compareComponents(const CZQVToolsSystemInventoryNS& inventory, const QStringList& exclusions) const;

    // ---- Logs (zqvbrelologs.cpp) ----

    /// Has "gatherlogs.sh" pack the logs, and puts `operation` in front of the archive's name. The script is
    /// that in `zqvbreloDir` with `useStagedScript`, if it is there, else that beside Qarn's executable.
    /// It runs as root, so `useStagedScript` is only for an update manager that has been verified.
    /// `archivePath` is set on success; with `moveToLogFolder` the archive has then moved on from there to
    /// "logs" in the work tree, where the six newest stay.
    static bool gatherLogs(const QString& operation, bool useStagedScript, bool moveToLogFolder,
                           const QString& zqvbreloDir, QString& archivePath, bool withOwnLogs,
                           bool withDebugLogDir);

private:
    QString programDirectory() const;
    QString programPath() const;
    bool takesCredentials() const;
    QStringList credentialLines() const;
    /// Writes the operation's input file and runs the update manager on it.
    int runOperation(const QString& operation, bool bypassTpm, int timeoutMs, const QString& rootDirectory);
    /// Empty unless there is exactly one.
    QString findCombinedReport() const;
    void readFailedDependencies(const CHIntent& report, const QString& reportPath);
    void removeCombinedReports() const;

    const QString m_sourcePath;
    const QString m_zqvbreloDir;
    QString m_zqvbreloVersion; ///< Major and minor number; empty until the version has been checked.
    QStringList m_pendingInstallFiles;
    CNAXOInterface& m_naxoInterface;
    CNAXOAdapter& m_naxoAdapter;
    HIntentList m_needsInstallComponents;
    HIntentList m_failedDependencyComponents;
    HIntentList m_signatureFailedComponents;
    bool m_hasFailedDependencies = false;
    bool m_hasOmittedComponents = false;
    const bool m_specialMode;
    const bool m_debranded;
    const QStringList m_requiredFiles;
    QString m_lastRunFailure;
};
