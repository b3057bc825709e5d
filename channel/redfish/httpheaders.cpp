#include "httpmessage.h"

#include "debuglog.h"
#include "zqvsrvtext.h"

#include <algorithm>
#include <cstring>

namespace zqvsrv {

namespace {

/// A header whose name contains one of these words carries a secret.
constexpr const char* SecretWords[] = {"token", "password", "authorization", "cookie"};

bool IsCookie(const std::string& name)
{
    return EqualsIgnoringCase(name, "Cookie") || EqualsIgnoringCase(name, "Set-Cookie");
}

const char* LoggedValue(const std::string& name, const std::string& value)
{
    const bool secret = std::any_of(std::begin(SecretWords), std::end(SecretWords), [&](const char* word) {
        return strcasestr(name.c_str(), word) != nullptr;
    });
    return secret ? MaskedSecret : value.c_str();
}

template <typename Headers>
auto FindByName(Headers& headers, const std::string& name)
{
    return std::find_if(headers.begin(), headers.end(), [&](const HttpHeaders::Header& header) {
        return EqualsIgnoringCase(header.name, name);
    });
}

} // namespace

void HttpHeaders::AddHeader(const std::string& name, const std::string& value)
{
    const std::string trimmed = value.substr(std::min(value.find_first_not_of(" \t"), value.size()));
    const auto existing = FindByName(m_headers, name);
    const bool isNew = existing == m_headers.end();
    if (isNew || IsCookie(name)) {
        DEBUG_DETAIL("HttpHeaders::AddHeader: %s %s = %s", isNew ? "NEW" : "ADD", name.c_str(),
                     LoggedValue(name, trimmed));
        append(name, trimmed);
    } else {
        DEBUG_DETAIL("HttpHeaders::AddHeader: REPLACE %s = %s", name.c_str(), LoggedValue(name, trimmed));
        existing->value = trimmed;
    }
}

std::string HttpHeaders::GetHeader(const std::string& name) const
{
    const auto found = FindByName(m_headers, name);
    return found != m_headers.end() ? found->value : std::string();
}

void HttpHeaders::MergeHeaders(const HttpHeaders* other)
{
    if (other == nullptr || other == this)
        return;
    for (const Header& header : *other)
        AddHeader(header.name, header.value);
}

} // namespace zqvsrv
