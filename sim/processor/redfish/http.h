#pragma once

#include <json/json.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace wexosim {

namespace Http {
constexpr int Ok = 200, Created = 201, Accepted = 202, NoContent = 204;
constexpr int TemporaryRedirect = 307, PermanentRedirect = 308;
constexpr int BadRequest = 400, Unauthorized = 401, Forbidden = 403, NotFound = 404, MethodNotAllowed = 405,
              Conflict = 409, PreconditionFailed = 412, PreconditionRequired = 428, TooManyRequests = 429;
constexpr int InternalServerError = 500, NotImplemented = 501, ServiceUnavailable = 503;
} // namespace Http

struct Request
{
    std::string method;
    std::string uri;                                 ///< As it was sent, with its query.
    Json::Value body = {};                           ///< An object, or null when there is no body.
    std::map<std::string, std::string> headers = {}; ///< By their names in lower case.
    bool fromOperator = false;              ///< From simctl, which needs no login and may change anything.
    std::vector<std::string> captures = {}; ///< The groups of the route's pattern, from index 0.

    /// The URI without its query and without a trailing slash.
    std::string path() const;
    std::string query() const;
    std::string header(const std::string& lowerCaseName) const;
};

struct Response
{
    int status = Http::Ok;
    Json::Value body = {};
    std::map<std::string, std::string> headers = {};
};

/// Thrown to answer with a Redfish error in the standard form; `messageId` is an entry of the Base
/// registry, and `detail` its message.
struct HttpError : std::runtime_error
{
    HttpError(int status, const std::string& messageId, const std::string& detail);

    Response response;
};

/// Throws HttpError unless the text is exactly one HTTP/1.1 request. `request` is filled as far as
/// the text could be read.
void parseRequest(const std::string& text, Request& request);

std::string formatResponse(const Response& response);

} // namespace wexosim
