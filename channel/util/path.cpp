#include "zqvsrvfiles.h"

#include "bytes.h"
#include "smbios.h"

#include <filesystem>
#include <sstream>

namespace zqvsrv::Path {

namespace {

constexpr std::string_view Separators = ":/\\";

std::filesystem::file_status StatusOf(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::status(path, ignored);
}

} // namespace

bool IsRooted(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

bool IsAbsolute(const std::string& path)
{
    return IsRooted(path);
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(StatusOf(path));
}

bool IsFile(const std::string& path)
{
    return std::filesystem::is_regular_file(StatusOf(path));
}

bool IsDirectory(const std::string& path)
{
    return std::filesystem::is_directory(StatusOf(path));
}

bool HasExtension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && path.find_first_of(Separators, dot) == std::string::npos;
}

void SplitPath(const std::string& path, std::string* directory, std::string* file)
{
    // Both parts are taken first, since an output may be `path` itself.
    std::string directoryPart = GetDirectoryName(path);
    std::string filePart = GetFileName(path);
    if (directory != nullptr)
        *directory = std::move(directoryPart);
    if (file != nullptr)
        *file = std::move(filePart);
}

std::string GetDirectoryName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string GetFileName(const std::string& path)
{
    return path.substr(GetDirectoryName(path).size());
}

std::string GetFileNameWithoutExtension(const std::string& path)
{
    const std::string name = GetFileName(path);
    return name.substr(0, name.rfind('.'));
}

std::string GetExtension(const std::string& path)
{
    const std::string name = GetFileName(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ChangeExtension(const std::string& path, const std::string& extension)
{
    const std::string stem = HasExtension(path) ? path.substr(0, path.rfind('.')) : path;
    if (extension.empty())
        return stem;
    return stem + (extension.front() == '.' ? "" : ".") + extension;
}

std::string Combine(std::size_t count, const char* const* parts)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        if (IsEmpty(parts[i]))
            continue;
        if (IsRooted(parts[i]))
            path.clear();
        if (!path.empty() && Separators.find(path.back()) == std::string_view::npos)
            path += '/';
        path += parts[i];
    }
    return path;
}

std::string Combine(const std::string& first, const std::string& second)
{
    const char* const parts[] = {first.c_str(), second.c_str()};
    return Combine(std::size(parts), parts);
}

std::string GetFullPath(const std::string& path)
{
    std::error_code unavailable;
    return Combine(std::filesystem::current_path(unavailable).string(), path);
}

std::string Normalize(const std::string& path)
{
    const std::string fullPath = GetFullPath(path);
    std::string normal = IsRooted(fullPath) ? "/" : "";
    std::istringstream segments(fullPath);
    for (std::string segment; std::getline(segments, segment, '/');) {
        if (segment.empty() || segment == ".")
            continue;
        if (segment != "..") {
            normal += segment + '/';
        } else if (normal.size() > 1) {
            normal.pop_back();
            normal = GetDirectoryName(normal);
        }
    }
    if (normal.size() > 1)
        normal.pop_back();
    return normal;
}

std::string FileInApplicationDirectory(const std::string& name)
{
    return Combine(System::GetApplicationDirectory(), name);
}

} // namespace zqvsrv::Path
