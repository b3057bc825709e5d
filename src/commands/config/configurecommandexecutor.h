#pragma once

#include "commandexecutor.h"

#include <ctime>
#include <sys/types.h>

/// Where a script lies and when it last changed. Any write changes the change time, which no user can set.
struct ScriptIdentity
{
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
};

inline bool operator==(const ScriptIdentity& one, const ScriptIdentity& other)
{
    return one.device == other.device && one.inode == other.inode && one.size == other.size
           && one.modified.tv_sec == other.modified.tv_sec && one.modified.tv_nsec == other.modified.tv_nsec
           && one.changed.tv_sec == other.changed.tv_sec && one.changed.tv_nsec == other.changed.tv_nsec;
}

/// CONFIGURE: applies the BIOS and local-storage tasks that the appliance has left in its task list,
/// each by running a signed script from the blob store, and records their results in that list. With
/// "stage" it only fetches the keys and signatures of those scripts from the tasks' floppy image.
class CConfigureCommandExecutor : public CCommandExecutor
{
public:
    enum class OfflineStatus { Activated = 0, Running = 1, Failed = 2 };

    /// With `useServerSettings` it works on the appliance's own list, and else on Qarn's copy of it.
    CConfigureCommandExecutor(bool isAutoMode, bool isSilent, HIntentList parameters,
                              CNAXOInterface& naxoInterface, CNAXOAdapter& naxoAdapter, bool zenthraMode,
                              bool useServerSettings);

    /// The first task that fails ends the run; those after it stay pending. A result that cannot be
    /// recorded holds up no task, but fails the command.
    int execute() override;

    /// False outside the offline environment, and when the parameters ask for nothing.
    bool isCommandAllowed() override;

    /// The message id of a script that failed with that exit code.
    static QString mapExitCodeForConfigure(int exitCode, const QString& type);

private:
    // ---- The task list (configurecommandexecutor.cpp)

    QString taskNamespace() const;
    /// Null when the task has none.
    static HSharedPtr baselineSettingsOf(const HSharedPtr& task);
    int runTasks();
    bool isChosen(const QString& type) const;
    int configureAndUpdateTask(const HIntentList& tasks, int index, int count);
    int configureAndUpdateResults(const HSharedPtr& properties, int index, int count);
    /// False when the result did not reach the list, or the appliance's copy of it.
    bool updateZQVToolsNSTaskResults(int index, const QString& messageId, OfflineStatus state, int count);
    void gatherLogs();

    // ---- A task's script (configurescript.cpp). Every `directory` ends in "/".

    /// Where the keys and signatures of the last stage run lie.
    static inline const QString SignatureFolder = QARN_INSTALL_PATH + "signature_files/";

    /// A fixed folder of the work tree, whatever the settings name for baselines.
    static QString getStagingDirectoryPath();
    /// Nothing in the name may act as an option, a separator or a way out of a folder.
    static bool isValidProgramName(const QString& programName);
    /// Fetches, verifies and runs the script, and gives the message id of the outcome.
    QString runProgram(const QString& programName, const QString& type);
    QStringList fetchChunks(const QStringList& programParts, const QString& type, const QString& directory);
    /// The chunk's path, at which there is no file when the read failed.
    QString copyBinFileFromBlobToPath(const QString& key, const QString& directory);
    static int aggregateZipFiles(const QString& type, const QString& directory, QStringList files);
    static int validateSignature(const QString& directory, const QString& fileName);
    /// Runs the script only while it is still the file that `checked` describes.
    static QString runScript(const QString& directory, const QString& fileName, const QString& type,
                             const ScriptIdentity& checked);

    // ---- The floppy with the signatures (configurestage.cpp)

    int stageSignatures();
    bool freeVirtualFloppy();
    bool ejectOwnFloppy();
    QString getFloppyUriPath();
    int mountVirtualMediaFloppy();
    QString mountAndFindMountedPath();
    int disMountVirtualMediaFloppy();
    static bool copySignatureFiles(const QString& mountPath);

    CNAXOAdapter& m_adapter;
    const bool m_zenthraMode;
    const bool m_useServerSettings;
    bool m_biosChosen = false;
    bool m_localStorageChosen = false;
    bool m_stageChosen = false;
    bool m_hasLostResult = false;
    const HIntentList m_parameters;
};

/// The message ids of a task that do not come from the exit code of a failed script.
namespace ConfigureMessage {
inline const QString Success = "Success";
inline const QString InvalidScript = "InvalidConfigureScript";
inline const QString ReadFailed = "ScriptReadFromBlobFailed";
inline const QString BadSignature = "SignatureValidationFailed";
inline const QString NotRun = "UnableToRunScript";
} // namespace ConfigureMessage
