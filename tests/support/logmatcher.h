#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace sim {

inline std::string withoutWhiteSpace(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
               text.end());
    return text;
}

/// Matches the text of a log file that holds the message, wherever the logger has wrapped its lines.
MATCHER_P(HasLogged, message, "")
{
    return withoutWhiteSpace(arg).find(withoutWhiteSpace(message)) != std::string::npos;
}

} // namespace sim
