#pragma once

#include "constants.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <functional>

// What Qarn assumes of the management processor and of the REST tool, beyond constants.h. The paths
// that it registers are in schemas/QARNRegisterSequence.json. doc/management-processor.md describes both.

/// Given the body of a resource read again after Wexo refused a write to it for an old ETag: whether the
/// write is still wanted for the resource as it is now.
using Rejudge = std::function<bool(const QByteArray& currentBody)>;

namespace HttpMethod {
inline const QString Get = "GET";
inline const QString Post = "POST";
inline const QString Put = "PUT";
inline const QString Patch = "PATCH";
inline const QString Delete = "DELETE";
} // namespace HttpMethod

namespace HttpStatus {
inline constexpr int Accepted = 202;
inline constexpr int TemporaryRedirect = 307;
inline constexpr int PermanentRedirect = 308;
inline constexpr int BadRequest = 400;
inline constexpr int Unauthorized = 401;
inline constexpr int Forbidden = 403;
inline constexpr int NotFound = 404;
inline constexpr int MethodNotAllowed = 405;
inline constexpr int Conflict = 409;
inline constexpr int PreconditionFailed = 412;
inline constexpr int PreconditionRequired = 428;
inline constexpr int TooManyRequests = 429;
inline constexpr int FirstServerError = 500;
inline constexpr int NotImplemented = 501;
inline constexpr int ServiceUnavailable = 503;
} // namespace HttpStatus

/// Why a run asks Wexo nothing more, though the channel works and the credentials were not refused.
enum class ServiceFailure {
    None,
    NoSessionService, ///< the login's URI is not there, or takes no POST
    LoginNotAccepted, ///< the login was refused for another reason than its credentials
    Busy,             ///< Wexo went on answering 429 or 503 longer than a run waits
};

namespace RestProtocol {

using namespace std::chrono_literals;

// How long Qarn waits for a Wexo that answers 429 or 503. A Retry-After beyond the longest delay is not
// waited for, and the waits of one run together stay within the budget.
inline constexpr int BusyRetries = 3;
inline constexpr std::chrono::milliseconds FirstBusyPause = 2s;
inline constexpr std::chrono::milliseconds LongestServerDelay = 60s;
inline constexpr std::chrono::milliseconds BusyWaitBudget = 5min;
/// The longest pause before a busy logout is asked again by a process that is to end, so that a stop
/// still ends within its minute.
inline constexpr std::chrono::milliseconds LongestLogoutPause = 3s;

// A change that Wexo carries out as a task: its monitor is asked once a pause until the task ends, and for
// no longer than the longest task.
inline constexpr std::chrono::milliseconds TaskPollPause = 1s;
inline constexpr std::chrono::milliseconds LongestTask = 5min;
inline const QString TaskMonitor = "TaskMonitor";
inline const QString TaskState = "TaskState";
inline const QString TaskCompleted = "Completed";

inline const QString ServiceRoot = "/redfish/v1/";
inline const QString ExpandMembers = "?$expand=.";
/// A collection's link to its next page, and the most pages that Qarn reads of one.
inline const QString NextPage = "Members@odata.nextLink";
inline constexpr int MostPages = 1000;
/// What a URI that asks for expansion holds.
inline const QString ExpandQuery = "$expand=";

// Links of the service root.
inline const QString Managers = "Managers";
inline const QString Systems = "Systems";
inline const QString Providers = "Providers";

// Virtual media.
inline const QString Image = "Image";
inline const QString OemName = "Vyrn";
inline const QString BootOnNextServerReset = "BootOnNextServerReset";
inline constexpr char MediaBusyMessage[] = "Maximum number of connections are already established";
inline const QString ResourceInUseMessageId = "ResourceInUse";
inline const QString Actions = "Actions";
inline const QString InsertMediaAction = "#VirtualMedia.InsertMedia";
inline const QString EjectMediaAction = "#VirtualMedia.EjectMedia";
inline const QString ActionTarget = "target";

// The logs of the offline environment: the operation's name, then the chunk's number from 1.
inline const QString LogBlobNamespace = "tmp";
inline const QString LogChunkKey = "%1Logs%2";
inline const QString LogChunkCountKey = "%1LogsCount";
inline constexpr int LogChunkSize = 15360;

/// A namespace that is found among the providers' resources by the end of its URI.
struct Namespace
{
    QString name;
    QString uriEnd;
    /// The schema with the defaults; only Qarn's own namespaces have one.
    QString schemaFile;

    bool isOwn() const { return !schemaFile.isEmpty(); }
};

inline const std::array<Namespace, 7> Namespaces = {{
    {ZQVTOOLS_NS, ZQVTOOLS_URI_END_REDFISH, ZQVQARN_JSON},
    {ZQVTOOLS_SETTINGS_NS, ZQVTOOLS_URI_END_REDFISH + "settings/", "../schemas/QARNSettings.json"},
    {ZQVTOOLS_SYSTEM_INVENTORY_NS, ZQVTOOLS_URI_END_REDFISH + "systeminventory/",
     "../schemas/QARNSystemInventory.json"},
    {ZQVTOOLS_DEPLOY_RESULTS_NS, ZQVTOOLS_URI_END_REDFISH + "deployresults/",
     "../schemas/QARNDeployResults.json"},
    {ZQVTOOLS_TASKSETTINGS_NS, ZQVTOOLS_URI_END_REDFISH + "tasksettings/", ZQVQARN_TASKSETTINGS_JSON},
    {OS_SETTINGS_NS, OS_SETTINGS_URI_END_REDFISH, {}},
    {OS_TDTASKSETTINGS_NS, OS_SETTINGS_URI_END_REDFISH + "tasksettings/", {}},
}};

/// Null for any name but those of Qarn's own namespaces.
inline const Namespace* findOwnNamespace(const QString& name)
{
    for (const Namespace& ns : Namespaces) {
        if (ns.name == name && ns.isOwn())
            return &ns;
    }
    return nullptr;
}

} // namespace RestProtocol

namespace RestToolOption {
inline const QString Login = "login";
inline const QString Logout = "logout";
/// Like rawpatch: a POST of the body to the path, for an action.
inline const QString RawPost = "rawpost";
inline const QString UserName = "--username";
inline const QString PasswordFromInput = "--password-stdin";
/// Where the tool keeps its session between calls.
inline const QString CacheDirectory = "--cache-dir";
inline const QString WriteBlob = "--write";
inline const QString BlobKey = "--key";
inline const QString BlobNamespace = "--namespace";
/// The exit status for a session that the processor does not know.
inline constexpr int ExitNotLoggedIn = 3;
} // namespace RestToolOption
