#include "http.h"

#include "util.h"

namespace wexosim {
namespace {

const std::string LineEnd = "\r\n";

void expect(bool condition, const char* complaint)
{
    if (!condition)
        throw HttpError(Http::BadRequest, "GeneralError", complaint);
}

std::string takeLine(const std::string& text, size_t& position)
{
    const size_t end = text.find(LineEnd, position);
    expect(end != std::string::npos, "a line does not end with CR LF");
    const std::string line = text.substr(position, end - position);
    position = end + LineEnd.size();
    return line;
}

void parseRequestLine(const std::string& line, Request& request)
{
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    expect(second != std::string::npos && line.substr(second + 1) == "HTTP/1.1", "not an HTTP/1.1 request");
    request.method = line.substr(0, first);
    request.uri = line.substr(first + 1, second - first - 1);
    expect(request.uri[0] == '/', "the URI is not a path");
}

void parseHeader(const std::string& line, Request& request)
{
    const size_t colon = line.find(':');
    expect(colon != std::string::npos, "a header has no colon");
    const size_t value = std::min(line.find_first_not_of(' ', colon + 1), line.size());
    request.headers[lowerCase(line.substr(0, colon))] = line.substr(value);
}

void parseBody(const std::string& body, Request& request)
{
    const std::string length = request.header("content-length");
    expect(length == std::to_string(body.size()) || (length.empty() && body.empty()),
           "Content-Length is wrong");
    if (body.empty())
        return;
    expect(request.header("content-type").rfind("application/json", 0) == 0, "Content-Type is not JSON");
    try {
        request.body = parseObject(body);
    } catch (const std::exception&) {
        throw HttpError(Http::BadRequest, "MalformedJSON", "the body is not a JSON object");
    }
}

const char* reasonFor(int status)
{
    static const std::map<int, const char*> Reasons = {
        {Http::Ok, "OK"},
        {Http::Created, "Created"},
        {Http::Accepted, "Accepted"},
        {Http::NoContent, "No Content"},
        {Http::TemporaryRedirect, "Temporary Redirect"},
        {Http::PermanentRedirect, "Permanent Redirect"},
        {Http::BadRequest, "Bad Request"},
        {Http::Unauthorized, "Unauthorized"},
        {Http::NotFound, "Not Found"},
        {Http::MethodNotAllowed, "Method Not Allowed"},
        {Http::Forbidden, "Forbidden"},
        {Http::Conflict, "Conflict"},
        {Http::PreconditionFailed, "Precondition Failed"},
        {Http::PreconditionRequired, "Precondition Required"},
        {Http::TooManyRequests, "Too Many Requests"},
        {Http::InternalServerError, "Internal Server Error"},
        {Http::NotImplemented, "Not Implemented"},
        {Http::ServiceUnavailable, "Service Unavailable"},
    };
    const auto reason = Reasons.find(status);
    return reason == Reasons.end() ? "Error" : reason->second;
}

} // namespace

std::string Request::path() const
{
    std::string path = uri.substr(0, uri.find('?'));
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Request::query() const
{
    const size_t mark = uri.find('?');
    return mark == std::string::npos ? std::string() : uri.substr(mark + 1);
}

std::string Request::header(const std::string& lowerCaseName) const
{
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? std::string() : found->second;
}

HttpError::HttpError(int status, const std::string& messageId, const std::string& detail)
    : std::runtime_error(std::to_string(status) + " " + messageId + ": " + detail), response{status}
{
    const std::string id = "Base.1.8." + messageId;
    Json::Value& error = response.body["error"];
    error["code"] = id;
    error["message"] = "A general error has occurred. See ExtendedInfo for more information.";
    Json::Value& message = error["@Message.ExtendedInfo"][0];
    message["@odata.type"] = "#Message.v1_0_0.Message";
    message["MessageId"] = id;
    message["Message"] = detail;
    message["Severity"] = status >= Http::InternalServerError ? "Critical" : "Warning";
    message["Resolution"] = "None.";
}

void parseRequest(const std::string& text, Request& request)
{
    size_t position = 0;
    parseRequestLine(takeLine(text, position), request);
    for (std::string line; !(line = takeLine(text, position)).empty();)
        parseHeader(line, request);
    expect(!request.header("host").empty(), "the Host header is missing");
    parseBody(text.substr(position), request);
    expect(request.body.isObject() || (request.method != "PATCH" && request.method != "PUT"),
           "the body is missing");
}

std::string formatResponse(const Response& response)
{
    const bool hasBody = !response.body.isNull() && response.status != Http::NoContent;
    const std::string body = hasBody ? compactJson(response.body) : std::string();
    std::map<std::string, std::string> headers = response.headers;
    headers["OData-Version"] = "4.0";
    headers["Content-Length"] = std::to_string(body.size());
    if (!body.empty())
        headers["Content-Type"] = "application/json; charset=utf-8";

    std::string text =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reasonFor(response.status) + LineEnd;
    for (const auto& [name, value] : headers)
        text += name + ": " + value + LineEnd;
    return text + LineEnd + body;
}

} // namespace wexosim
