#pragma once

#include "hintent.h"
#include "logger.h"
#include "naxointerface.h"
#include "parameters.h"
#include "retcode.h"
#include "worklock.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// The base of everything that carries out a command: it prints messages to the user and publishes
/// the progress of a request. The factory builds an executor, and its holder runs execute().
class CCommandExecutor
{
public:
    enum MsgType { MsgInfo = 0, MsgError = 1, MsgWarning = 2, MsgConsoleOnly = 3 };

    CCommandExecutor(const CCommandExecutor&) = delete;
    CCommandExecutor& operator=(const CCommandExecutor&) = delete;
    virtual ~CCommandExecutor() = default;

    /// A RetCode. Ok and Success make the exit status 0, and anything else 1.
    virtual int execute() = 0;

    /// Does nothing, except in the set executor.
    virtual void setParameterList(const HIntentList& parameters);

    /// Logs the message, unless it is MsgConsoleOnly, and prints it, unless the executor is silent or
    /// runs for the service. `healthCode` counts only for MsgInfo; an empty message is dropped.
    virtual void printUserMessage(const QString& message, bool simplify, bool newline, MsgType type,
                                  int healthCode);

    // printUserMessage() for the usual case: simplified, on a line of its own.
    void printInfo(const QString& message, int healthCode = HealthLogCode::None);
    void printWarning(const QString& message);
    void printError(const QString& message);

    /// An executor that asks must override this: the base throws std::runtime_error.
    virtual bool isCommandAllowed();

    /// Publishes a request state with the message id of `code` in Settings, and copies both to the
    /// appliance whose request it is. Earlier additional ids stay unless there are new ones.
    /// `activatedWithoutDeploy` keeps the state "Activated" from reporting failed dependencies.
    ///
    /// Ok when all was published; StateChangedInServerSettings, with nothing written and any record of an
    /// unrecorded outcome removed, when another writer replaced the request in Settings since the command
    /// began, or the appliance changed its request meanwhile; Failed or the copy's code after a failed
    /// write. A code that has no message id publishes nothing, and is returned.
    int setStatusAndMessageID(const QString& state, int code, QList<int> additionalCodes = {},
                              bool activatedWithoutDeploy = false);

    /// Publishes the state that a stage or a deployment starts with ("Staging", "Installing"), with the same
    /// results, but only for the request that the appliance still asks for: it is checked first, and should
    /// the state not be published whole, the state that was there is put back. So no request claims work
    /// that nobody does.
    int beginWork(const QString& state, int code, const QList<int>& additionalCodes = {});

    /// Publishes additional message ids alone, with the same results; Failed for an empty list.
    int setAdditionalMessageID(const QList<int>& codes);

    /// The errors and warnings of an executor that runs inside another operation, which the console did not
    /// show, in the order they arose: the cause of its failure, which whoever holds it and owns the console
    /// tells. Empty for an executor that prints, or runs for the service, where the log is the place for
    /// them.
    const QStringList& unshownErrors() const;

    /// Always ten nodes with a "MessageID", which is empty where there is no code.
    static HIntentList getAdditionalMessageIdsPtr(const QList<int>& codes);

protected:
    CCommandExecutor(bool isAutoMode, bool isSilent, CNAXOInterface& naxoInterface);

    /// Whether a request for the offline environment runs there, and any other online. If not, the user is
    /// told, with `prefix` in front.
    bool matchesEnvironment(bool isOfflineRequest, bool isOfflineEnvironment, const QString& prefix = {});

    /// The result of a stage or deploy that was not allowed: RetCode::Refused, or BreloRunningInstanceFound
    /// while an update manager runs. That is published as an additional id; Failed when it cannot be.
    int checkIfBRELOisRunningAndUpdate();

    /// Takes the work lock that keeps a second Qarn process away from the request and its staging
    /// directory. When another holds it, the user is told so, with `refused` after it, and it is false.
    bool takeWorkLock(std::optional<CWorkLock>& lock, const QString& refused);

    /// For the commands that write the settings: whether the root namespace and Settings were read. One
    /// that failed its check is described member by member, and opened to be mended (see
    /// CNAXOInterface::openToMend): such a command writes it only once its changes make it pass.
    bool readSettingsToMend();
    /// Tells the unshown errors and warnings of a held executor as this one's own errors, after a failure
    /// of it.
    void tellErrorsOf(const CCommandExecutor& held);

    /// Prints each member of the root namespace and Settings that fails its check.
    void reportInvalidSettings();

    const bool isAutoMode; ///< It runs for the service.
    const bool isSilent;   ///< It runs inside another operation.
    CNAXOInterface& naxoInterface;

private:
    QStringList m_unshownErrors;

    bool writeState(const QString& state, const QString& messageId);
    int leaveReplacedRequest(const QString& state);
    int writeAdditionalIds(const QList<int>& codes);
    bool hasFailedDependencies();
    int writeViaMode(const QString& state);
    int copyProgressToAppliance();
};

using CommandExecutorPtr = QSharedPointer<CCommandExecutor>;
