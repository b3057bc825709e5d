#pragma once

#include <string>
#include <vector>

namespace zqvsrv {

/// Headers in the order in which they travel. Names are compared without regard to case.
class HttpHeaders
{
public:
    struct Header
    {
        std::string name;
        std::string value;
    };

    /// Replaces the value of a header of that name in its place, or appends. Cookies are always appended.
    void AddHeader(const std::string& name, const std::string& value);
    /// The value of the first header of that name; empty when there is none.
    std::string GetHeader(const std::string& name) const;
    /// AddHeader for each of `other`, which may be null.
    void MergeHeaders(const HttpHeaders* other);
    /// Appends without looking for the name.
    void append(const std::string& name, const std::string& value) { m_headers.push_back({name, value}); }

    void clear() { m_headers.clear(); }
    bool empty() const { return m_headers.empty(); }
    std::vector<Header>::const_iterator begin() const { return m_headers.begin(); }
    std::vector<Header>::const_iterator end() const { return m_headers.end(); }

private:
    std::vector<Header> m_headers;
};

struct HttpRequest
{
    std::string method;
    std::string uri;
    HttpHeaders headers;
    std::string body;
};

struct HttpResponse
{
    int statusCode = 0;
    std::string statusText;
    HttpHeaders headers;
    std::string body;
};

} // namespace zqvsrv
