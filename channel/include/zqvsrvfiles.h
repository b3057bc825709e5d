#pragma once

// File and path functions of the channel library. Paths are separated by "/".

#include <cstddef>
#include <string>
#include <vector>

extern "C" bool FileExists(const char* name);

namespace zqvsrv {

/// The bytes of one or more files, 64 MiB at most, followed by two NULs that do not count.
class FileData
{
public:
    explicit FileData(std::string mode = "rb") : m_mode(std::move(mode)) {}

    bool Load(const char* path);
    /// A failure leaves the data as it was.
    bool LoadAndAppend(const char* path);
    void Clear();

    unsigned char* data() { return m_bytes.data(); }
    const unsigned char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size() - TerminatorSize; }

private:
    static constexpr std::size_t TerminatorSize = 2;

    std::string m_mode;
    std::vector<unsigned char> m_bytes = std::vector<unsigned char>(TerminatorSize);
};

/// Hands out the lines of a file from its own buffer; they are valid until Close or the next Load.
class TextFileReader
{
public:
    TextFileReader() = default;
    ~TextFileReader() { Close(); }
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    bool Load(const char* path);
    /// The next line without its end; null after the last.
    char* ReadLine();
    /// Wipes the buffer, as the file may hold credentials.
    void Close();

    /// Cuts `line` at its first separator into a key and a value without surrounding white space.
    static bool Split(char* line, char** key, char** value, char separator);

private:
    FileData m_file;
    std::size_t m_position = 0;
};

/// The entries that match the shell pattern after the last "/", with their directory, in directory order.
std::vector<std::string> GetFileList(const std::string& pattern);
std::string FindFirstMatchingFile(const std::string& pattern);
/// The name of a new empty file in /tmp or, when none can be made, a numbered relative name.
std::string GenerateTempFileName();

namespace Path {

bool IsRooted(const std::string& path);
bool IsAbsolute(const std::string& path);
bool Exists(const std::string& path);
bool IsFile(const std::string& path);
bool IsDirectory(const std::string& path);
bool HasExtension(const std::string& path);

/// The directory keeps its final "/". Either output may be null.
void SplitPath(const std::string& path, std::string* directory, std::string* file);
std::string GetDirectoryName(const std::string& path);
std::string GetFileName(const std::string& path);
std::string GetFileNameWithoutExtension(const std::string& path);
/// Without the ".".
std::string GetExtension(const std::string& path);
std::string ChangeExtension(const std::string& path, const std::string& extension);

/// Joins the parts from the last absolute one on, skipping those that are null or empty.
std::string Combine(std::size_t count, const char* const* parts);
std::string Combine(const std::string& first, const std::string& second);
std::string GetFullPath(const std::string& path);
/// The full path without ".", ".." and needless "/"; links are not followed.
std::string Normalize(const std::string& path);
std::string FileInApplicationDirectory(const std::string& name);

} // namespace Path
} // namespace zqvsrv
