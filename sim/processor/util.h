#pragma once

#include <json/json.h>

#include <string>

namespace wexosim {

std::string lowerCase(std::string text);

/// Throws unless the whole text is a decimal number within the bounds.
int parseNumber(const std::string& text, int lowest, int highest);

/// Throws unless the text is exactly one JSON object.
Json::Value parseObject(const std::string& text);

std::string compactJson(const Json::Value& value);
std::string prettyJson(const Json::Value& value);

/// The current time as Redfish writes it: "2024-05-01T12:00:00Z".
std::string currentDateTime();

/// Throws when the file cannot be read.
std::string readFile(const std::string& path);

} // namespace wexosim
