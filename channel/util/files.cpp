#include "zqvsrvfiles.h"

#include "bytes.h"
#include "stdiofile.h"
#include "zqvsrvtext.h"

#include <dirent.h>
#include <fnmatch.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

bool FileExists(const char* name)
{
    return name != nullptr && access(name, F_OK) == 0;
}

namespace zqvsrv {

namespace {

constexpr std::size_t MaxFileDataSize = 0x400'0000;

/// -1 when the file cannot be measured. Leaves the position at its start.
long SizeOf(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(file);
    std::rewind(file);
    return size;
}

bool IsSpace(char letter)
{
    return std::isspace(static_cast<unsigned char>(letter)) != 0;
}

char* TrimInPlace(char* text)
{
    while (IsSpace(*text))
        ++text;
    for (char* end = text + std::strlen(text); end != text && IsSpace(end[-1]); --end)
        end[-1] = '\0';
    return text;
}

} // namespace

bool FileData::Load(const char* path)
{
    Clear();
    return LoadAndAppend(path);
}

bool FileData::LoadAndAppend(const char* path)
{
    const StdioFile file(std::fopen(OrEmpty(path), m_mode.c_str()));
    const long fileSize = file ? SizeOf(file.get()) : -1;
    const std::size_t before = size();
    if (fileSize < 0 || static_cast<std::size_t>(fileSize) > MaxFileDataSize - before)
        return false;

    m_bytes.resize(before + fileSize + TerminatorSize);
    const std::size_t got = std::fread(m_bytes.data() + before, 1, fileSize, file.get());
    const bool failed = std::ferror(file.get()) != 0;
    m_bytes.resize(failed ? before : before + got);
    m_bytes.insert(m_bytes.end(), TerminatorSize, 0);
    return !failed;
}

void FileData::Clear()
{
    m_bytes = std::vector<unsigned char>(TerminatorSize);
}

bool TextFileReader::Load(const char* path)
{
    Close();
    return m_file.Load(path);
}

char* TextFileReader::ReadLine()
{
    if (m_position >= m_file.size())
        return nullptr;
    char* const text = reinterpret_cast<char*>(m_file.data());
    char* const line = text + m_position;
    while (m_position < m_file.size()) {
        char& letter = text[m_position++];
        const bool endsLine = letter == '\n';
        if (endsLine || letter == '\r')
            letter = '\0';
        if (endsLine)
            break;
    }
    return line;
}

void TextFileReader::Close()
{
    Wipe(m_file.data(), m_file.size());
    m_file.Clear();
    m_position = 0;
}

bool TextFileReader::Split(char* line, char** key, char** value, char separator)
{
    while (IsSpace(*line))
        ++line;
    char* const cut = std::strchr(line, separator);
    if (cut == nullptr || *cut == '\0')
        return false;
    *cut = '\0';
    *key = TrimInPlace(line);
    *value = TrimInPlace(cut + 1);
    return true;
}

std::vector<std::string> GetFileList(const std::string& pattern)
{
    std::string directory;
    std::string namePattern;
    Path::SplitPath(pattern, &directory, &namePattern);

    std::vector<std::string> matches;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(directory.c_str()), closedir);
    if (!listing)
        return matches;
    while (const dirent* entry = readdir(listing.get())) {
        if (fnmatch(namePattern.c_str(), entry->d_name, FNM_PERIOD) == 0)
            matches.push_back(Path::Combine(directory, entry->d_name));
    }
    return matches;
}

std::string FindFirstMatchingFile(const std::string& pattern)
{
    const std::vector<std::string> matches = GetFileList(pattern);
    return matches.empty() ? std::string() : matches.front();
}

std::string GenerateTempFileName()
{
    char name[] = "/tmp/vyrnXXXXXX";
    if (const int descriptor = mkstemp(name); descriptor >= 0) {
        close(descriptor);
        return name;
    }
    static std::atomic<long> nextNumber{1};
    return WUFormatA("vyrn%06ld.tmp", nextNumber++);
}

} // namespace zqvsrv
