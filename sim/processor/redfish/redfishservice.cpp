#include "redfishservice.h"

#include "util.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>

namespace wexosim {

RedfishService::RedfishService(Resources& resources, Security& security, Strikes& strikes)
    : m_resources(resources), m_security(security), m_strikes(strikes)
{
    m_resources.putCollection(SessionsUri, "Sessions", "#SessionCollection.SessionCollection");
    route("POST", Request{{}, SessionsUri}.path(),
          [this](const Request& request) { return createSession(request); });
    allow("DELETE", SessionsUri + "[0-9]+");
}

void RedfishService::route(const std::string& method, const std::string& pattern, Handler handler)
{
    const auto matches = [method, expression = std::regex(pattern, std::regex::icase)](Request& request) {
        const std::string path = request.path();
        std::smatch groups;
        if (request.method != method || !std::regex_match(path, groups, expression))
            return false;
        request.captures.assign(groups.begin() + 1, groups.end());
        return true;
    };
    m_routes.emplace(m_routes.begin(), matches, std::move(handler));
}

void RedfishService::allow(const std::string& method, const std::string& pattern)
{
    route(method, pattern, [this](const Request& request) { return apply(request); });
}

Response RedfishService::apply(const Request& request)
{
    const std::string path = request.path();
    if (request.method == "PUT")
        return {Http::Ok, m_resources.put(path, request.body)};

    Json::Value& resource = m_resources.at(path);
    if (request.method == "GET")
        return {Http::Ok, read(request)};
    if (request.method == "PATCH") {
        merge(resource, request.body);
        return {Http::Ok, resource};
    }
    if (request.method == "DELETE") {
        m_resources.remove(path);
        return {Http::NoContent};
    }
    if (request.method == "POST" && resource.isMember("Members")) {
        const std::string uri = m_resources.addMember(path, request.body);
        return {Http::Created, m_resources.at(uri), {{"Location", uri}}};
    }
    throw HttpError(Http::MethodNotAllowed, "OperationNotAllowed", request.method + " " + path);
}

Json::Value RedfishService::read(const Request& request)
{
    std::set<std::string> options;
    for (std::string query = request.query(); !query.empty();) {
        const size_t end = std::min(query.find('&'), query.size());
        options.insert(query.substr(0, end));
        query.erase(0, end + 1);
    }
    const bool asksForExpand = std::any_of(options.begin(), options.end(), [](const std::string& option) {
        return option.rfind("$expand", 0) == 0;
    });
    if (asksForExpand && forms.refuseExpand && !request.fromOperator)
        throw HttpError(Http::NotImplemented, "QueryNotSupported", "$expand is not supported");
    const bool expand = options.count("$expand=.") && forms.expand;
    Json::Value body = expand ? m_resources.expanded(request.path()) : m_resources.at(request.path());
    // The operator sees a collection whole.
    if (request.fromOperator || !body.isMember("Members"))
        return body;

    std::optional<Json::ArrayIndex> skip;
    for (const std::string& option : options) {
        if (option.rfind("$skip=", 0) == 0)
            skip = static_cast<Json::ArrayIndex>(std::stoul(option.substr(6)));
    }
    const auto nextLink = [&](Json::ArrayIndex next) {
        return request.path() + "/?" + (expand ? "$expand=.&" : "") + "$skip=" + std::to_string(next);
    };
    // The first page only counts the members, and links to them.
    if (forms.counted && !skip) {
        body["Members"] = Json::arrayValue;
        body["Members@odata.nextLink"] = nextLink(0);
        return body;
    }
    // One member a page, and a link to the next, which keeps the query.
    const Json::ArrayIndex pageSize = forms.paging ? 1 : body["Members"].size();
    const Json::ArrayIndex first = skip.value_or(0);
    Json::Value page(Json::arrayValue);
    for (Json::ArrayIndex i = first; i < std::min(body["Members"].size(), first + pageSize); ++i)
        page.append(body["Members"][i]);
    if (first + pageSize < body["Members"].size())
        body["Members@odata.nextLink"] = nextLink(first + pageSize);
    body["Members"] = page;
    return body;
}

Response RedfishService::dispatch(Request request)
{
    for (const auto& [matches, handler] : m_routes) {
        if (!matches(request))
            continue;
        // Only a resource that takes the method asks for its version.
        if (!request.fromOperator)
            checkPrecondition(request);
        return handler(request);
    }
    if (request.fromOperator || request.method == "GET")
        return apply(request);
    m_resources.at(request.path()); // a missing resource is a 404 whatever the method
    throw HttpError(Http::MethodNotAllowed, "OperationNotAllowed", request.method + " " + request.path());
}

std::string RedfishService::serveHost(const std::string& requestText)
{
    Request request{"?", "?"};
    Response response;
    try {
        parseRequest(requestText, request);
        m_strikes.check(request.method, request.uri);
        checkFailures(request);
        checkLogin(request);
        const std::optional<Response> redirect = redirected(request);
        response = redirect ? *redirect : dispatch(request);
    } catch (const HttpError& error) {
        response = error.response;
    } catch (const Json::Exception& error) {
        response = HttpError(Http::BadRequest, "PropertyValueTypeError", error.what()).response;
    }
    addHeaders(request, response);
    spellLinks(response, request.uri, forms.links);
    m_served.push_back({request.method, request.uri, response.status,
                        request.method == "PATCH" ? compactJson(request.body) : ""});
    if (m_strikes.takeKillAfterServing())
        throw Interruption(Interruption::KillSender);
    return formatResponse(response);
}

std::optional<Response> RedfishService::redirected(const Request& request) const
{
    constexpr std::string_view Moved = "moved";
    if (forms.redirect == 0 || request.method != "GET" || request.query().find(Moved) != std::string::npos)
        return std::nullopt;
    const std::string separator = request.uri.find('?') == std::string::npos ? "?" : "&";
    return Response{
        forms.redirect,
        {},
        {{"Location", "https://" + forms.redirectHost + request.uri + separator + std::string(Moved)}}};
}

Strikes::Matcher RedfishService::selector(const std::string& method, const std::string& pattern)
{
    return [wanted = lowerCase(method), expression = std::regex(pattern, std::regex::icase)](
               const std::string& given, const std::string& uri) {
        return (wanted == "*" || wanted == lowerCase(given)) && std::regex_search(uri, expression);
    };
}

void RedfishService::injectFailure(const std::string& method, const std::string& pattern, int status)
{
    m_failures.emplace(m_failures.begin(), selector(method, pattern), status);
}

std::string RedfishService::eTagOf(const Json::Value& resource)
{
    char text[24];
    std::snprintf(text, sizeof text, "\"%016zx\"", std::hash<std::string>{}(compactJson(resource)));
    return text;
}

void RedfishService::checkPrecondition(const Request& request)
{
    if (!forms.requireIfMatch || (request.method != "PATCH" && request.method != "PUT"))
        return;
    const Json::Value* resource = m_resources.find(request.path());
    if (!resource)
        return;
    const std::string given = request.header("if-match");
    if (given.empty())
        throw HttpError(Http::PreconditionRequired, "PreconditionRequired", "An If-Match header is required");
    if (given != "*" && given != eTagOf(*resource))
        throw HttpError(Http::PreconditionFailed, "PreconditionFailed",
                        "The ETag supplied did not match the ETag required to change this resource");
}

void RedfishService::addHeaders(const Request& request, Response& response)
{
    // A busy service, and a task's monitor, may say when to ask again.
    if (response.status == Http::TooManyRequests || response.status == Http::ServiceUnavailable
        || response.status == Http::Accepted) {
        if (!forms.retryAfter.empty())
            response.headers["Retry-After"] = forms.retryAfter;
        return;
    }
    if (request.method != "GET" || response.status != Http::Ok || !request.query().empty())
        return;
    if (const Json::Value* resource = m_resources.find(request.path()))
        response.headers["ETag"] = eTagOf(*resource);
}

void RedfishService::checkFailures(const Request& request) const
{
    for (const auto& [matches, status] : m_failures) {
        if (matches(request.method, request.uri))
            throw HttpError(status, "GeneralError", "simctl fail");
    }
}

} // namespace wexosim
