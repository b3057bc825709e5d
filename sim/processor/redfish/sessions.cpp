#include "crypto.h"
#include "redfishservice.h"
#include "util.h"

namespace wexosim {
namespace {

std::string makeToken()
{
    constexpr size_t TokenLength = 32;
    constexpr std::string_view Digits = "0123456789abcdef";

    std::string token = crypto::randomBytes(TokenLength);
    for (char& c : token)
        c = Digits[static_cast<unsigned char>(c) % Digits.size()];
    return token;
}

bool is(const Request& request, const char* method, const std::string& uri)
{
    return request.method == method && lowerCase(request.path() + '/') == lowerCase(uri);
}

} // namespace

void RedfishService::checkLogin(const Request& request)
{
    if (is(request, "GET", ServiceRootUri) || is(request, "POST", SessionsUri))
        return;

    // A token that is sent must be valid, even where none is needed.
    const std::string token = request.header("x-auth-token");
    if (token.empty() && !m_security.needsLogin())
        return;
    const auto session = m_sessionUrisByToken.find(token);
    if (session == m_sessionUrisByToken.end() || !m_resources.find(session->second))
        throw HttpError(Http::Unauthorized, "NoValidSession", "log in first");
}

Response RedfishService::createSession(const Request& request)
{
    const Json::Value& user = request.body["UserName"];
    const Json::Value& password = request.body["Password"];
    if (!user.isString() || !password.isString())
        throw HttpError(Http::BadRequest, "PropertyMissing", "UserName and Password are needed");
    if (!m_security.accepts(user.asString(), password.asString()))
        throw HttpError(Http::Unauthorized, "NoValidSession", "wrong user name or password");

    Json::Value session;
    session["Name"] = "User Session";
    session["UserName"] = user;
    const std::string uri = m_resources.addMember(SessionsUri, session);
    const std::string token = makeToken();
    m_sessionUrisByToken[token] = uri;
    return {
        Http::Created,
        m_resources.at(uri),
        {{"Location", forms.absoluteLocation ? "https://127.0.0.1" + uri : uri}, {"X-Auth-Token", token}}};
}

void RedfishService::dropSessions()
{
    for (const auto& [token, uri] : m_sessionUrisByToken)
        m_resources.remove(uri);
    m_sessionUrisByToken.clear();
}

} // namespace wexosim
