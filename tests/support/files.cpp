/*
 * Implements the file and text helpers on std::filesystem, streams and JsonCpp. Failures to read,
 * write or parse become exceptions that carry the path or the text, and writeScript builds on
 * writeFile.
 */
#include "sim.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace sim {

bool exists(const fs::path& path)
{
    // symlink_status does not follow a link, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(path));
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void writeFile(const fs::path& path, const std::string& content)
{
    // A bare name has no parent path; made absolute, it has the current folder.
    fs::create_directories(fs::absolute(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    // Without the flush, a full disk could go unnoticed until the destructor, which reports
    // nothing.
    if (!(file << content << std::flush))
        throw std::runtime_error("cannot write " + path.string());
}

void writeScript(const fs::path& path, const std::string& body)
{
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    // A final line break adds no empty line: "a\n\nb\n" gives "a", "" and "b".
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

Json::Value parseJson(const std::string& text)
{
    std::istringstream stream(text);
    Json::Value value;
    std::string errors;
    if (!Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors))
        throw std::runtime_error("not JSON: " + text + "\n" + errors);
    return value;
}

} // namespace sim
