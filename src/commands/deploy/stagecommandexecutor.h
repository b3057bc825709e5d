#pragma once

#include "commandexecutor.h"
#include "securityutility.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

class CNAXOAdapter;

/// Prepares a baseline for its deployment: mounts the service pack, copies the update manager into the
/// staging directory and verifies it, has it take the inventory, and stages the components that apply.
///
/// Each section below is implemented in the source file that its heading names. Unless said otherwise an
/// int result is RetCode::Ok or RetCode::Failed.
class CStageCommandExecutor : public CCommandExecutor
{
public:
    /// In the `offlineEnvironment` the image lies at /mnt/boot already. In the `queuedUpdateMode` there is
    /// nothing to stage, and execute() only clears the staging directory.
    CStageCommandExecutor(bool isAutoMode, bool isSilent, CNAXOAdapter& naxoAdapter,
                          CNAXOInterface& naxoInterface, CommandExecutorPtr clearStaging,
                          QSharedPointer<CSecurityUtility> securityUtility, bool offlineEnvironment,
                          bool queuedUpdateMode);

    // ---- The command (stagecommandexecutor.cpp) ----

    /// RetCode::Success when the request has become "Staged", or "Activated" because nothing applies.
    /// Refused or BreloRunningInstanceFound, with the state unchanged, when it may not run. Any other
    /// result is the failure that was published. An image that was mounted is ejected in every case.
    int execute() override;
    bool isCommandAllowed() override;

    // ---- Publishing the outcome (stagestatus.cpp) ----

    /// Publishes the state, which reads "Scheduled" while a schedule waits, and prints the message. The
    /// result is `code`, or that of setStatusAndMessageID() when nothing could be published.
    int updateRequestStatus(const QString& state, const QString& message, int code,
                            bool activatedWithoutDeploy);

    // ---- The update manager's files (stagemanagerfiles.cpp) ----
    // A failed copy of what only the debranded edition has is published, and its code is the result.

    /// Like the other space checks, true also when the free space cannot be read.
    static bool checkFreeSpaceZqvbrelo(const QString& source, const QStringList& files,
                                       const QString& target);
    int copyRequiredFiles(const QString& source, const QString& target, bool debranded,
                          const QStringList& requiredFiles, const QStringList& restToolFiles);
    int copyRemainingFiles(const QString& source, const QString& target, bool debranded,
                           const QStringList& remainingFiles);

    // ---- The baseline database (stagediscovery.cpp) ----

    /// Appends the folder's packages that must be run to learn whether they apply, and then those that the
    /// database does not know. Every name is that of a file in the folder. A failure appends nothing.
    static int getSelfDiscoveryComponentList(QStringList& list, const QString& databaseFile,
                                             const QString& packagesFolder);

    // ---- The components copied before the inventory (stagedownload.cpp) ----

    /// Copies the install set of a direct deploy, which is appended to `components`; else the discovery
    /// list; else, without one, every package. RetCode::Success, or the failure that was published.
    /// `nothingToStage` is set when no package was left and the request has become "Activated".
    int downloadComponents(const QString& source, const QString& staging, HIntentList& components,
                           const QStringList& discovery, bool directDeploy, bool debranded,
                           bool& nothingToStage);
    static bool checkFreeSpaceComp(const QString& source, const QStringList& files,
                                   const QString& destination);
    /// True also when the packages have no signature files.
    static bool copyCompsigFiles(const QString& source, const QString& destination, const QStringList& files);

    // ---- The components that apply (stageapplicable.cpp). Their file names must be plain ones. ----

    /// Copies each with its signature files and configuration, and then the bundle file. Failed for want of
    /// space, RetCode::FileCopyError when a package or the bundle file could not be copied.
    int copyApplicableComponents(const HIntentList& components, const QString& staging, const QString& source,
                                 const QString& ownPackage);
    /// Deletes what belongs to none of the components. Ok only when something was deleted.
    static int removeInApplicableComponents(const QString& staging, const HIntentList& components);
    static bool checkFreeSpaceZqvbreloComp(const QString& source, const HIntentList& components,
                                           const QString& destination);
    /// Not available on this platform: always false.
    static bool getCompNameAndVersion(const QString& packagePath, QString& name, QString& version);

    // ---- Qarn's own package (stageselfupdate.cpp) ----

    /// Whether the first three numbers name a later Qarn than this one.
    static bool isHigherVersion(const QString& version);
    /// Whether the file is, by its name, a later version or build of Qarn. `isOwnPackage` is only ever set.
    static bool isSelfUpdateAllowed(const QString& folder, const QString& fileName, bool& isOwnPackage);
    /// The same for the first own package among the components, which `fileName` then names.
    static bool getSelfUpdateDetails(const HIntentList& components, const QString& folder, QString& fileName);

private:
    /// What the steps of one execute() hand on to each other. A step that gives an int returns RetCode::Ok
    /// to go on; anything else ends the run and is its result.
    struct Run;

    // stagecommandexecutor.cpp
    int declineForQueuedUpdates();
    int stageBaseline(Run& run);
    int prepareRequest();
    int beginStaging();
    int mountBaseline(Run& run);
    int mountWithRetries(Run& run, const QString& uri, const QString& maskedUri);
    void inspectImage(Run& run);
    int stageFromImage(Run& run);
    static void discardWhatIsUnverified(const Run& run);
    void storeOfflineLogs(const Run& run);
    void saveLogsIfWanted(const Run& run);

    // stagestatus.cpp
    int fail(const QString& message, int code);
    int failComponentCopy();
    int failComponentVerification();
    void clearAfterRejection(const QString& whose);
    int finishAsUpToDate();

    // stagemanagerfiles.cpp
    int provideUpdateManager(Run& run);
    int checkImage(const Run& run);
    int verifyUpdateManager(Run& run);
    int checkUpdateManagerVersion(Run& run);
    int failUpdateManagerCopy();

    // stagediscovery.cpp
    static void readDiscoveryList(Run& run);
    static void removeDiscoveryFiles(const Run& run);

    // stagedownload.cpp
    int downloadBeforeInventory(Run& run);
    bool verifyStagedComponents(Run& run);
    QStringList readInstallSet();
    QStringList excludeEarlierOwnPackages(QStringList& files, bool directDeploy);
    int copyPackages(const QString& source, const QString& staging, const QStringList& filters,
                     const QStringList& files, const QStringList& exclusions);

    // stageinventory.cpp
    int takeInventory(Run& run);
    void recordBaselineVersion(const Run& run);
    int failInventory(const Run& run, bool timedOut);
    /// Ok when all is done but the state, which recordOutcome() publishes once the image is ejected.
    int completeStaging(Run& run);
    int recordOutcome(const Run& run);
    /// False when the inventory could not be written; true also when the update manager's report lacks it.
    bool publishInventory(const Run& run);

    // stageapplicable.cpp
    int placeApplicableComponents(Run& run);
    bool copyComponent(const CHIntent& component, const QString& staging, const QString& source);

    // stageselfupdate.cpp
    int checkRequestedSelfUpdate(Run& run);
    void recordSelfUpdate(const Run& run);

    CNAXOAdapter& m_naxoAdapter;
    const bool m_offlineEnvironment;
    const bool m_queuedUpdateMode;
    /// Whether the last inventory left components out for their dependencies.
    bool m_hasFailedDependencies = false;
    const CommandExecutorPtr m_clearStaging;
    const QSharedPointer<CSecurityUtility> m_securityUtility;
};
