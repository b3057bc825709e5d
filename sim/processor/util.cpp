#include "util.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

namespace wexosim {
namespace {

std::string writeJson(const Json::Value& value, const char* indentation)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = indentation;
    builder["commentStyle"] = "None";
    builder["emitUTF8"] = true;
    builder["enableYAMLCompatibility"] = *indentation != '\0'; // no blank before a colon
    return Json::writeString(builder, value);
}

} // namespace

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int parseNumber(const std::string& text, int lowest, int highest)
{
    int number = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || stop != end || number < lowest || number > highest)
        throw std::invalid_argument("'" + text + "' is not a number from " + std::to_string(lowest) + " to "
                                    + std::to_string(highest));
    return number;
}

Json::Value parseObject(const std::string& text)
{
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr) || !value.isObject())
        throw std::invalid_argument("not a JSON object: " + text);
    return value;
}

std::string compactJson(const Json::Value& value)
{
    return writeJson(value, "");
}

std::string prettyJson(const Json::Value& value)
{
    return writeJson(value, "  ");
}

std::string currentDateTime()
{
    const std::time_t now = std::time(nullptr);
    char text[sizeof "2024-05-01T12:00:00Z"];
    std::strftime(text, sizeof text, "%FT%TZ", std::gmtime(&now));
    return text;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file || !std::filesystem::is_regular_file(path))
        throw std::runtime_error("cannot read " + path);
    std::string content(std::filesystem::file_size(path), '\0');
    if (!file.read(content.data(), static_cast<std::streamsize>(content.size())))
        throw std::runtime_error("cannot read " + path);
    return content;
}

} // namespace wexosim
