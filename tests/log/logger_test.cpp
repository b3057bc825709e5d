#include "logger.h"
#include "productlog.h"

#include <regex>

using namespace testing;

namespace {

const QString Path = "/tmp/test.log";

/// The file's text with every time stamp replaced by one of the same length.
std::string timelessText()
{
    const std::regex stamp(R"([A-Z][a-z]{2}-\d\d-\d{4} (0[1-9]|1[0-2]):\d\d:\d\d:\d{3} [ap]m)");
    return std::regex_replace(sim::readFile(Path.toStdString()), stamp, "Mmm-dd-yyyy hh:mm:ss:zzz xm");
}

std::string padded(const std::string& text, size_t width)
{
    return text + std::string(width - text.size(), ' ');
}

std::string recordOf(CLogger logger, CLogger::LogType type, const QString& message)
{
    logger.initialize();
    logger.registerLogFile(Path, "Title");
    sim::writeFile(Path.toStdString(), "");
    logger.postLog(Path, type, "src/folder/file.cpp", 12, message, 0);
    return timelessText();
}

CLogger loggerWith(CLogger::LogFormat format, bool location = true)
{
    return CLogger("Test", CLogger::GeneralMode, location, false, format);
}

TEST(Logger, WritesOneBannerAFileAndAppends)
{
    sim::writeFile(Path.toStdString(), "earlier\n");
    CLogger logger;
    EXPECT_FALSE(logger.registerLogFile(Path, "Too early"));
    logger.initialize();
    EXPECT_TRUE(logger.registerLogFile(Path, "QARN Log"));
    EXPECT_FALSE(logger.registerLogFile(Path, "Again"));
    EXPECT_FALSE(logger.registerLogFile("/missing/folder.log", "Nowhere"));
    sim::shell("ln -s /etc/victim /tmp/link.log");
    EXPECT_FALSE(logger.registerLogFile("/tmp/link.log", "Through a link"));
    EXPECT_FALSE(sim::exists("/etc/victim"));

    const std::string stars = std::string(123, '*') + '\n';
    EXPECT_EQ(timelessText(), "earlier\n" + stars + padded("*          QARN Log", 122) + "*\n"
                                  + padded("*          Mmm-dd-yyyy hh:mm:ss:zzz xm", 122) + "*\n"
                                  + padded("*          QARN Version: 2.3.6.0.\"30\".2532.x64", 122) + "*\n"
                                  + stars);
}

TEST(Logger, LaysOutOneLineRecords)
{
    const std::string head = "[INFO] :: Mmm-dd-yyyy hh:mm:ss:zzz xm :: [file.cpp:12] :: ";
    const std::string hundred(100, 'x');
    const std::pair<QString, std::string> cases[] = {
        {"Grüße 100%2F", "Grüße 100%2F\n\n"},
        {"", "\n\n"},
        // Only the head of a record begins a line: neither a line break nor a wrap begins another.
        {" a \n\nb\n", "a\n\n    b\n\n\n"},
        {QString(100, 'x'), hundred + "\n\n"},
        {QString(203, 'x'), hundred + "\n    " + hundred + "\n    xxx\n\n"},
        {"name\n[INFO] :: forged", "name\n    [INFO] :: forged\n\n"},
        {"from HTTP://user:pw@host/a.iso wexopassword=pw",
         "from HTTP://<********>host/a.iso wexopassword=<********>\n\n"},
        {"\x1b[2Jname\r\tof\u009bWexo", "?[2Jname?\tof?Wexo\n\n"},
    };
    for (const auto& [message, expected] : cases)
        EXPECT_EQ(recordOf(CLogger(), CLogger::INFO, message), head + expected);

    EXPECT_EQ(recordOf(loggerWith(CLogger::OneLine, /*location=*/false), CLogger::ERROR, "text"),
              "[ERROR] :: Mmm-dd-yyyy hh:mm:ss:zzz xm :: text\n\n");
}

TEST(Logger, LaysOutBlocksAndColumns)
{
    EXPECT_EQ(recordOf(loggerWith(CLogger::MessageBlock), CLogger::WARN, "one\ntwo"),
              "[WARN] Mmm-dd-yyyy hh:mm:ss:zzz xm file.cpp:12  \n-- Message --\n    one\n    two\n\n");

    CLogger narrow = loggerWith(CLogger::Columns);
    narrow.setColumnLength(1, 8);
    EXPECT_EQ(recordOf(narrow, CLogger::WARN, "abcdef"), "| [WARN]                        || abcd |\n"
                                                         "| Mmm-dd-yyyy hh:mm:ss:zzz xm   || ef   |\n"
                                                         "| file.cpp:12                   ||      |\n"
                                                         "|                               ||      |\n"
                                                         "=========================================\n");
}

TEST(Logger, DropsDebugRecordsAndThoseOfUnknownFiles)
{
    CLogger logger;
    EXPECT_EQ(recordOf(logger, CLogger::DEBUG, "detail"), "");
    logger.setDebugMode(true);
    EXPECT_THAT(recordOf(logger, CLogger::DEBUG, "detail"), StartsWith("[DEBUG]"));

    logger.initialize();
    logger.registerLogFile(Path, "Title");
    logger.unregisterLogFile(Path);
    logger.postLog(Path, CLogger::ERROR, "file.cpp", 1, "too late", 0);
    EXPECT_THAT(timelessText(), Not(HasSubstr("too late")));
}

TEST(GlobalLogger, IsHarmlessBeforeAndAfterItsLife)
{
    LOG_ERROR("before");
    logEvent("before");
    flushHealthLog();

    CGlobal::setAppSettings("qarn");
    CGlobal::initializeQARNLogger("qarnservice");
    LOG_WARN("during");
    CGlobal::cleanUp();
    LOG_ERROR("after");

    EXPECT_EQ(sim::shell("ls /var/tmp/qarn"), "qarn_1.log");
    EXPECT_THAT(sim::readFile("/var/tmp/qarn/qarn_1.log"),
                AllOf(ContainsRegex(R"(\[logger_test.cpp:[0-9]+] :: during)"), Not(HasSubstr("before")),
                      Not(HasSubstr("after"))));
}

TEST(GlobalLogger, DoesNotExistWithoutItsWorkTree)
{
    sim::shell("/usr/bin/mount -t tmpfs -o ro none /var/tmp");
    internal::CaptureStdout();
    CGlobal::setAppSettings("qarn");
    EXPECT_EQ(internal::GetCapturedStdout(),
              "ERROR :: Unable to set up the work folder /var/tmp/qarn, because no folder can be created in "
              "/var/tmp: Read-only file system\n"
              "ERROR :: Not able to create the QARN directory in /var/tmp\n\n");
    EXPECT_EQ(CGlobal::gp_logger, nullptr);
}

TEST(GlobalLogger, RotatesAtTenMillionBytesAndKeepsThePreviousFile)
{
    constexpr int Full = 10'000'000;
    struct Case
    {
        const char* baseName;
        std::map<std::string, int> sizes;
        const char* chosen;
        const char* filesAfterwards;
    };
    const Case cases[] = {
        {"qarn", {}, "qarn_1.log", "qarn_1.log"},
        {"qarn", {{"qarn_1.log", Full - 1}}, "qarn_1.log", "qarn_1.log"},
        {"qarn",
         {{"qarn_1.log", Full}, {"qarn_old.log", 1}},
         "qarn_2.log",
         "qarn_1.log qarn_2.log qarn_old.log"},
        {"qarn", {{"qarn_2.log", Full}, {"qarn_10.log", 1}}, "qarn_10.log", "qarn_10.log qarn_2.log"},
        {"qarnservice",
         {{"qarn_1.log", Full},
          {"qarnservice_1.log", 1},
          {"qarnservice_2.log", 1},
          {"qarnservice_3.log", Full}},
         "qarnservice_4.log",
         "qarn_1.log qarnservice_3.log qarnservice_4.log"},
    };
    for (const Case& c : cases) {
        sim::shell("rm -rf /var/tmp/qarn; mkdir /var/tmp/qarn");
        for (const auto& [name, size] : c.sizes)
            sim::shell("truncate -s " + std::to_string(size) + " /var/tmp/qarn/" + name);
        CGlobal::setAppSettings(c.baseName);
        CGlobal::cleanUp();
        EXPECT_EQ(CGlobal::g_gLogFilepath.toStdString(), std::string("/var/tmp/qarn/") + c.chosen);
        EXPECT_EQ(sim::shell("LC_ALL=C ls /var/tmp/qarn | xargs"), c.filesAfterwards);
    }
}

} // namespace
