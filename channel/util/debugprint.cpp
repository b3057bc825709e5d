#include "debugprint.h"

#include "processwide.h"
#include "stdiofile.h"
#include "zqvsrvtext.h"

#include <sys/time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>

using namespace zqvsrv;

namespace {

constexpr char DefaultAppId[] = "VYRN";
constexpr char DefaultFileName[] = "/tmp/server.debug.log";
constexpr char DefaultHeading[] = "Debug Log";
constexpr const char* NoFileNames[] = {"none", "nul", "null", "/dev/null"};

constexpr int SeverityMask = 0x0F;
constexpr int EverySeverity = 15;
constexpr int CategoryShift = 8;
constexpr int CategoryCount = 64;
constexpr std::size_t MaxMessageLength = 1023;
constexpr std::size_t MaxFileNameLength = 4095;
constexpr std::size_t RuleLength = 79;

constexpr struct
{
    const char* letter;
    DebugSeverity severity;
} SeverityLetters[] = {
    {"E", DebugError}, {"W", DebugWarning}, {"T", DebugTrace}, {"I", DebugInfo}, {"S", DebugDetail}};

struct Settings
{
    std::string appId = DefaultAppId;
    std::string defaultFileName = DefaultFileName;
    std::string heading = DefaultHeading;
    std::string fileName;
    bool needsInitialisation = true;
    bool debuggerOutput = true;
    std::array<int, CategoryCount> maxSeverity{};
};

struct DebugLog
{
    std::mutex mutex;
    Settings settings;
    StdioFile file;
};

// Apart from the rest, so that the packet path learns without a lock that the log is off.
std::atomic<bool> g_enabled{false};

int CategoryOf(int level)
{
    return (level >> CategoryShift) & (CategoryCount - 1);
}

int ParseSeverity(const char* text)
{
    if (text == nullptr)
        return EverySeverity;
    if (std::isdigit(static_cast<unsigned char>(*text)))
        return static_cast<int>(std::strtol(text, nullptr, 10) & SeverityMask);
    for (const auto& [letter, severity] : SeverityLetters) {
        if (EqualsIgnoringCase(text, letter))
            return severity;
    }
    return EverySeverity;
}

bool MeansNoFile(const char* name)
{
    return std::any_of(std::begin(NoFileNames), std::end(NoFileNames),
                       [name](const char* word) { return EqualsIgnoringCase(name, word); });
}

void InitialiseIfNeeded(Settings& settings)
{
    if (!settings.needsInitialisation)
        return;
    settings.needsInitialisation = false;

    if (const char* name = std::getenv((settings.appId + "DEBUGLOG").c_str())) {
        settings.defaultFileName = name;
        if (MeansNoFile(name)) {
            settings.defaultFileName.clear();
            g_enabled = false;
        }
    }
    settings.fileName = settings.defaultFileName.substr(0, MaxFileNameLength);
    settings.maxSeverity.fill(ParseSeverity(std::getenv((settings.appId + "DEBUGLEVEL").c_str())));
}

void Terminate(DebugLog& log)
{
    if (log.file)
        std::fputc('\n', log.file.get());
    log.file.reset();
    log.settings = {};
    g_enabled = false;
}

void WriteBanner(std::FILE* file, const std::string& heading)
{
    const std::string rule(RuleLength, '-');
    const std::time_t now = std::time(nullptr);
    char date[sizeof "Www Mmm dd hh:mm:ss yyyy\n"];
    std::fprintf(file, "%s\n\n\t\t%s\n\n\t\t%s\n%s\n\n", rule.c_str(), heading.c_str(),
                 ctime_r(&now, date) != nullptr ? date : "\n", rule.c_str());
}

bool OpenIfNeeded(DebugLog& log)
{
    std::string& name = log.settings.fileName;
    if (log.file || name.empty())
        return log.file != nullptr;

    log.file.reset(std::fopen(name.c_str(), "ate"));
    if (!log.file) {
        std::fprintf(stderr, "Failed to open log file: %s\n", name.c_str());
        name.clear();
        return false;
    }
    WriteBanner(log.file.get(), log.settings.heading);
    return true;
}

std::string TimeStamp()
{
    constexpr int FirstYear = 1900;
    constexpr int MicrosecondsPerMillisecond = 1000;
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    return WUFormatA("%04d/%02d/%02d %02d:%02d:%02d.%03d", utc.tm_year + FirstYear, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     static_cast<int>(now.tv_usec / MicrosecondsPerMillisecond));
}

/// Programs that share the built-in file are told apart by their id.
std::string MessagePrefix(const Settings& settings)
{
    if (settings.appId == DefaultAppId || settings.defaultFileName != DefaultFileName)
        return {};
    return WUFormatA("<%s> ", settings.appId.c_str());
}

} // namespace

void _DebugPrintInitialize(const char* appId, const char* defaultLogFileName, const char* heading)
{
    DebugLog& log = ProcessWide<DebugLog>();
    const std::lock_guard lock(log.mutex);
    Terminate(log);
    g_enabled = true;
    if (appId != nullptr)
        log.settings.appId = appId;
    if (defaultLogFileName != nullptr)
        log.settings.defaultFileName = defaultLogFileName;
    if (heading != nullptr)
        log.settings.heading = heading;
    InitialiseIfNeeded(log.settings);
}

void _DebugPrintTerminate()
{
    DebugLog& log = ProcessWide<DebugLog>();
    const std::lock_guard lock(log.mutex);
    if (!log.settings.needsInitialisation)
        Terminate(log);
}

bool _DebugPrintEnabled(int level)
{
    if (!g_enabled)
        return false;
    DebugLog& log = ProcessWide<DebugLog>();
    const std::lock_guard lock(log.mutex);
    return (level & SeverityMask) <= log.settings.maxSeverity[CategoryOf(level)];
}

int _DebugPrintSetMaxLevel(int categoryLevel, int level)
{
    DebugLog& log = ProcessWide<DebugLog>();
    const std::lock_guard lock(log.mutex);
    InitialiseIfNeeded(log.settings);
    if (categoryLevel == DebugAllCategories) {
        log.settings.maxSeverity.fill(level & SeverityMask);
        return 0;
    }
    return std::exchange(log.settings.maxSeverity[CategoryOf(categoryLevel)], level & SeverityMask);
}

void _DebugPrintDisableDebuggerOutput()
{
    DebugLog& log = ProcessWide<DebugLog>();
    const std::lock_guard lock(log.mutex);
    log.settings.debuggerOutput = false;
}

void _DebugPrint(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    _DebugPrintV(format, arguments);
    va_end(arguments);
}

void _DebugPrintV(const char* format, va_list arguments)
{
    if (!g_enabled)
        return;
    char message[MaxMessageLength + 1];
    std::vsnprintf(message, sizeof message, format, arguments);

    DebugLog& log = ProcessWide<DebugLog>();
    const std::lock_guard lock(log.mutex);
    if (!OpenIfNeeded(log))
        return;
    std::fprintf(log.file.get(), "%s %s%s", TimeStamp().c_str(), MessagePrefix(log.settings).c_str(),
                 message);
    std::fflush(log.file.get());
}

void _DebugPrintHexDump(const void* data, std::size_t length)
{
    if (!g_enabled)
        return;
    for (const std::string& line : HexDump(data, length))
        _DebugPrint("%s\n", line.c_str());
}
