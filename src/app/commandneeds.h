#pragma once

#include <QString>

#include <functional>

class CNAXOAdapter;
class CNAXOInterface;

/// How far Qarn is brought up before a command runs.
enum class Preparation {
    None,        ///< Runs before Qarn is initialised, or where its own namespaces are out of reach.
    OwnRequests, ///< Waits for an unfinished initialisation, then asks Wexo itself.
    Synchronise, ///< Also brings the provider up to date and reads the settings, the request and the queue.
};

/// What of the root namespace and Settings a command goes by. Each need includes the ones above it.
enum class SettingsNeed {
    None,
    /// Neither may be unreadable: the command acts on the request's state, which it cannot tell then.
    RequestState,
    /// Both read and valid.
    Usable,
    /// As Usable, or Settings refused for its baseline URI alone: the stage refuses that URI as the
    /// request's own outcome, where the appliance and the report see it, rather than leave the request
    /// pending.
    UsableOrBaselineRefused,
    /// As Usable while Wexo answers; without Wexo the command does what it can on the host alone.
    UsableWhileWexoAnswers,
};

/// What one command needs before its executor is built.
struct CommandNeeds
{
    int index;
    Preparation preparation;
    /// A parameter with which the command runs unprepared; empty for none.
    QString unpreparedWith;
    /// Whether it is refused while Wexo is away or refuses the login.
    bool needsWexo;
    /// Whether it deploys, so that the update mode may leave it nothing to do.
    bool isDeployment;
    SettingsNeed settings;
    /// Whether it opens a session with Wexo, which the run closes at its end.
    bool opensSession;
    /// Whether its success is worth a health-log entry.
    bool hasHealthNews;
};

/// The row of a command that has a keyword; a std::out_of_range for any other index.
const CommandNeeds& commandNeeds(int index);

/// The one check of the settings before a command's executor is built: whether the root namespace and
/// Settings serve the command. When they do not, `tell` hears each value that fails its check, and then
/// the refusal.
bool settingsServe(const CommandNeeds& needs, CNAXOInterface& interface, const CNAXOAdapter& adapter,
                   const std::function<void(const QString&)>& tell);
