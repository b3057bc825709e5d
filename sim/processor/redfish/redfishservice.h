#pragma once

#include "http.h"
#include "linkforms.h"
#include "resources.h"
#include "security.h"
#include "strikes.h"

#include <functional>
#include <optional>

namespace wexosim {

inline const std::string ServiceRootUri = "/redfish/v1/";
inline const std::string SessionsUri = "/redfish/v1/SessionService/Sessions/";

/// The forms of the standard that the service speaks, where it allows several. The defaults are those
/// that Qarn handles on every road; simctl form switches the others.
struct Forms
{
    bool absoluteLocation = false;   ///< a session's Location is a URL rather than a path
    bool expand = true;              ///< "$expand=." gives the members, not links to them
    bool requireIfMatch = false;     ///< a PATCH needs the resource's current ETag
    bool mediaActions = false;       ///< drives take InsertMedia and EjectMedia, and refuse a PATCH of Image
    bool systemMedia = false;        ///< the system links to the virtual media, and the manager does not
    bool paging = false;             ///< a collection gives one member a page, with a link to the next
    bool refuseExpand = false;       ///< "$expand" is answered 501, and the root does not offer it
    bool taskMonitors = false;       ///< a change of a drive is answered 202 with a task monitor
    bool taskResources = false;      ///< an ended task's monitor answers with the task, not the outcome
    bool killedTasks = false;        ///< a failed task ends Killed rather than Exception
    bool conflict = false;           ///< a busy drive answers 409 rather than 400
    bool counted = false;            ///< a collection's first page is empty and gives the count and a link
    bool countOnlyProviders = false; ///< the provider directory counts its members and lists none
    LinkForm links = LinkForm::Path;
    int redirect = 0; ///< a GET is answered with this redirect, to redirectHost; none for 0
    std::string redirectHost;
    std::string retryAfter; ///< sent with every 429 and 503; none when empty
};

/// Serves the resources: a GET of any of them as it is stored, everything else through routes.
class RedfishService
{
public:
    using Handler = std::function<Response(const Request&)>;

    RedfishService(Resources& resources, Security& security, Strikes& strikes);

    /// `pattern` is a regular expression for the whole of Request::path(), which has no trailing slash;
    /// case does not matter. Of several routes that match, the one added last is taken.
    void route(const std::string& method, const std::string& pattern, Handler handler);

    /// Does to the stored resources what the method says: GET (also with "$expand"), PATCH, PUT, DELETE,
    /// and POST to a collection. The operator gets this without a route, the host only for GET.
    Response apply(const Request& request);

    /// Lets the host apply() that method to the matching resources.
    void allow(const std::string& method, const std::string& pattern);

    /// Routes a request that has passed the login check. Throws HttpError.
    Response dispatch(Request request);

    /// One HTTP/1.1 exchange with the host.
    std::string serveHost(const std::string& requestText);

    struct Served
    {
        std::string method;
        std::string uri;
        int status;
        std::string patchBody;
    };

    /// The host's requests so far.
    std::vector<Served>& served() { return m_served; }

    /// Answers the host with `status` for every request that selector() chooses.
    void injectFailure(const std::string& method, const std::string& pattern, int status);
    void clearFailures() { m_failures.clear(); }

    /// Whether a request is of that method, or any for "*", and has `pattern` somewhere in its URI.
    static Strikes::Matcher selector(const std::string& method, const std::string& pattern);

    void dropSessions();

    Forms forms;

    /// The entity tag of a resource as it is stored.
    static std::string eTagOf(const Json::Value& resource);

private:
    /// Tells whether a request is meant, and leaves the pattern's groups in it.
    using Matcher = std::function<bool(Request&)>;

    void checkFailures(const Request& request) const;
    /// The redirect that the forms ask for, to the same URI with the option "moved".
    std::optional<Response> redirected(const Request& request) const;
    /// A GET of a stored resource, with the query options that the forms honour.
    Json::Value read(const Request& request);
    void checkLogin(const Request& request);
    void checkPrecondition(const Request& request);
    void addHeaders(const Request& request, Response& response);
    Response createSession(const Request& request);

    Resources& m_resources;
    Security& m_security;
    Strikes& m_strikes;
    std::vector<std::pair<Matcher, Handler>> m_routes;
    std::vector<std::pair<Strikes::Matcher, int>> m_failures;
    std::map<std::string, std::string> m_sessionUrisByToken;
    std::vector<Served> m_served;
};

} // namespace wexosim
