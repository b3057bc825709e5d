#pragma once

#include "commandexecutor.h"
#include "worklock.h"

#include <optional>

struct OptionList;

/// SET, and the second half of every import: applies parameters to copies of the root and Settings
/// namespaces, writes back those that changed, registers or deregisters the service when the mode asks
/// for it, and takes a backup. A parameter that is refused or fails does not hold up the others.
class CSetCommandExecutor : public CCommandExecutor
{
public:
    CSetCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface,
                        const CNAXOAdapter& naxoAdapter, HIntentList parameters,
                        CommandExecutorPtr registerService, CommandExecutorPtr deregisterService,
                        CommandExecutorPtr backUp, bool isImport);

    /// Failed, with nothing changed, when the root namespace or Settings cannot be read, or when one holds
    /// a value that fails its check and the parameters do not mend it. Otherwise the
    /// result of the write or service executor that failed; else Refused, InvalidValue or Failed when
    /// a parameter was not applied, and Failed when a new baseline's request or the backup was not written.
    /// An import is more lenient, because backups hold internal keys that are refused by design: it fails
    /// (Failed) when it wrote nothing, gives Refused when it wrote the rest but did not take a setting, and
    /// succeeds without a backup of its own. A setting that the namespaces hold already needs no permission.
    int execute() override;

    void setParameterList(const HIntentList& parameters) override;

    /// After an import that wrote the rest: the keys whose values were refused or could not be set.
    const QStringList& valuesNotTaken() const { return m_valuesNotTaken; }

private:
    /// Writes a member, also over one of another kind: Wexo may hold a text where a number or a flag
    /// belongs, and the set is what mends it.
    template <typename Value>
    static bool storeOver(CHIntent& node, const QString& member, const Value& value)
    {
        if (node.amm(member, value))
            return true;
        return node.hasMember(member) && node.removeMember(member) && node.amm(member, value);
    }

    /// The copy of a namespace, and what is to be printed about it.
    template <typename Namespace>
    struct Draft
    {
        Namespace copy;
        bool isChanged = false;
        QString text = {};

        template <typename Value>
        bool store(const QString& member, const Value& value)
        {
            const bool stored = storeOver(copy, member, value);
            isChanged |= stored;
            return stored;
        }

        void say(const QString& message)
        {
            if (!text.isEmpty() && !text.endsWith('\n'))
                text += '\n';
            text += message;
        }

        /// A message that is true only once the namespace is written, such as "Set NAME: VALUE", and the
        /// name of the value that it is about (none for a consequence of such a value).
        void claim(const QString& message, const QString& valueName = {})
        {
            claims << message;
            // Several parameters set members of one value, such as the three of RebootOptions.
            if (!valueName.isEmpty() && !valueNames.contains(valueName))
                valueNames << valueName;
        }

        QStringList claims = {};
        QStringList valueNames = {};
    };

    // ---- The run (setcommandexecutor.cpp)

    int applyParameters();
    int applyParameter(int id, const QString& value);
    int notTaken(int id, int result);
    bool holdsAlready(int id, const QString& value);
    void printDraftText(const QString& text);
    bool areDraftsValid();
    int writeDrafts();
    void backUpSettings();
    int writeSettings();
    int writeRoot();
    void keepModeBefore();
    template <typename Namespace>
    void printClaims(const Draft<Namespace>& draft);
    void reportUnwritten();
    void takeOverAsRequestor();
    void reportIncomplete(const QString& error);
    QString requestState();
    static bool isTrue(const QString& value);

    // ---- What may be set when (setcommandgate.cpp). Each prints the reason for its refusal.

    using CCommandExecutor::isCommandAllowed;
    bool isCommandAllowed(int id, const QString& value);
    static bool isArgumentsValueValid(int id, const QString& value);
    bool isModeChangeAllowed(const QString& target);
    bool isBaselineChangeAllowed(const QString& uri);
    bool isQueuedUpdatesChangeAllowed();
    bool isRequestLeftAlone(const QString& name);
    /// Takes the work lock for the rest of the command, or returns why it cannot be had, ending in
    /// `consequence`.
    QString takeWorkLock(const QString& consequence);
    bool require(bool condition, const QString& refusal);

    // ---- The setters (setcommandsetters.cpp). They change the drafts, and are false after a failure.

    bool callSetter(int id, const QString& value);
    bool setInternalParameter(int id, const QString& value);
    bool setPollingInterval(int minutes);
    bool setStageRetryCount(int count);
    bool setFlag(const QString& member, const QString& value);
    bool setRebootAllowed(const QString& value);
    bool setMode(const QString& mode);
    bool setUriBaseline(const QString& uri, bool onlyClear);
    bool startNewRequest();
    bool disableQueuedUpdates();
    bool setEnableWexoQueuedUpdates(const QString& value);
    bool setRebootOptions(const QString& action, const QString& message, int delaySeconds);
    bool setOptionList(const OptionList& list, const QString& words, const QString& whenStaged,
                       const QString& otherwise);
    bool setInstallationOptions(const QString& words);
    bool setOptionalComponents(const QString& words);

    // ---- The staging directory (setcommandstaging.cpp)

    bool setStagingDirectory(const QString& path);
    bool lockStagingDirectory();
    bool takeStagingDirectory(const QString& directory);
    bool moveStagedComponents(const QString& from, const QString& to);
    bool refuseStagingDirectory(const QString& reason);
    bool isCurrentStagingDirectory(const QString& path);
    void removePreviousStagingDirectory();

    const CNAXOAdapter& m_naxoAdapter;
    HIntentList m_parameters;
    const CommandExecutorPtr m_register;
    const CommandExecutorPtr m_deregister;
    const CommandExecutorPtr m_backUp;
    const bool m_isImport;
    /// Whether the list has said ISSELFUPDATE=true so far, which admits the internal parameters.
    bool m_isSelfUpdate = false;

    Draft<CZQVToolsNS> m_root;
    Draft<CZQVToolsSettingsNS> m_settings;

    // What is to follow once the drafts are written.
    CommandExecutorPtr m_serviceChange;
    /// The mode before this command, which a deregistration that fails leaves in Wexo.
    QString m_modeBefore;
    QString m_previousStagingDirectory;
    /// The work lock: held from the first change of the staging directory or of the request until the change
    /// is written and the old directory is gone.
    std::optional<CWorkLock> m_stagingLock;
    bool m_isBaselineChanged = false;
    /// Whether the settings were written, but something that has to follow them was not.
    bool m_isIncomplete = false;
    /// Whether Wexo took a change of the settings namespace.
    bool m_isSettingsChangeTaken = false;
    QStringList m_refusedKeys;
    QStringList m_valuesNotTaken;
};
