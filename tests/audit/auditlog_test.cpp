#include "auditlog.h"
#include "installauditlog.h"
#include "logger.h"
#include "productlog.h"

#include <deque>

using namespace testing;

// The linker sends the audit log's descriptions through these, to be looked at or refused.
namespace {
std::vector<std::string> descriptors;
std::deque<int> fieldFailures;
} // namespace

extern "C" {
int __real_DescribeBlackboxCode(int handle, size_t size, const void* list);
int __real_DescribeBlackboxField(int handle, size_t size, const void* list);

int __wrap_DescribeBlackboxCode(int handle, size_t size, const void* list)
{
    descriptors.emplace_back(static_cast<const char*>(list), size);
    return __real_DescribeBlackboxCode(handle, size, list);
}

int __wrap_DescribeBlackboxField(int handle, size_t size, const void* list)
{
    descriptors.emplace_back(static_cast<const char*>(list), size);
    if (fieldFailures.empty())
        return __real_DescribeBlackboxField(handle, size, list);
    const int result = fieldFailures.front();
    fieldFailures.pop_front();
    return result;
}
}

namespace {

const std::string Guid = R"(1b4e28ba-2fa1-11d2-883f-0016d3cca427\x00)";

class AuditLog : public LoggingTest
{
protected:
    AuditLog() { installAuditLog(); }

    static std::vector<std::string> records() { return sim::lines(sim::simctl({"health"})); }

    static std::string event(int code, const std::string& text)
    {
        return "QARN " + std::to_string(code) + ' ' + Guid + text + R"(\x00)";
    }

    static std::string logPart(int code, int flag, const std::string& text)
    {
        return "QARN " + std::to_string(code) + R"( \x00\x0)" + std::to_string(flag) + Guid + text
               + R"(\x00)";
    }

    static bool reachesSyslog(const std::string& text)
    {
        return sim::waitUntil([&] {
            return sim::exists("/var/log/syslog.log")
                   && sim::readFile("/var/log/syslog.log").find(text) != std::string::npos;
        });
    }
};

TEST_F(AuditLog, AWarningReachesTheHealthLogUnderTheCodeOfTheMode)
{
    LOG_WARN("from a command");
    flushHealthLog();
    CGlobal::isAuto = true;
    LOG_WARN("from the service");
    flushHealthLog();
    EXPECT_THAT(records(), ElementsAre(AllOf(StartsWith(R"(QARN 6 \x00\x03)" + Guid + "QARN Version: "),
                                             HasSubstr("from a command")),
                                       AllOf(StartsWith("QARN 7 "), HasSubstr("from the service"))));
}

TEST_F(AuditLog, AnEventIsRecordedByItsOutcome)
{
    logEvent("100%s started with wexopassword=secret");
    std::vector<std::string> expected{event(2, "100%s started with wexopassword=<********>")};
    EXPECT_TRUE(reachesSyslog("]: 100%s started with wexopassword=<********>"));

    const std::tuple<int, int, std::string> cases[] = {
        {0, 2, "a.zip Installation Success"},
        {1, 3, "a.zip Installation Success, Reboot Required"},
        {2, 2, "a.zip Installation not needed, Upto Date"},
        {-3, 4, "a.zip Installation Failed"},
    };
    for (const auto& [result, code, text] : cases) {
        logEvent("details", result, "a.zip", /*withDetails=*/true);
        expected.insert(expected.end(), {event(code, text), logPart(1, 3, "details")});
        EXPECT_TRUE(reachesSyslog(text));
    }
    EXPECT_THAT(logText(), Not(HasSubstr("failed")));

    logEvent("details", 101, "odd.zip", /*withDetails=*/true);
    EXPECT_TRUE(reachesSyslog("odd.zip"));
    EXPECT_THAT(logText(), HasSubstr("Log to Blackbox failed"));
    EXPECT_EQ(records(), expected);
}

TEST_F(AuditLog, LongTextIsCutIntoRecordsBetweenCharacters)
{
    const std::string full(935, 'x');
    const std::string nearlyFull(934, 'x');
    CAuditLog auditLog;
    for (const std::string& text : {full, full + full + "y", nearlyFull + "ä"})
        EXPECT_TRUE(auditLog.writeLogger(QString::fromStdString(text), HealthLogCode::Installer));
    EXPECT_THAT(records(), ElementsAre(logPart(8, 3, full), logPart(8, 1, full), logPart(8, 2, full),
                                       logPart(8, 3, "y"), logPart(8, 1, nearlyFull), logPart(8, 3, "ä")));
}

TEST_F(AuditLog, ARecordIsDescribedBeforeItIsSent)
{
    const auto descriptor = [](const char(&head)[9], std::string text) {
        text.resize(88);
        return std::string(head, 8) + text;
    };
    logEvent("details", EventResult::Failed, "a.zip", /*withDetails=*/true);
    // The simulated processor's first class is 0x80.
    EXPECT_THAT(
        descriptors,
        ElementsAre(descriptor("\x84\x80\x04\x00\x01\x00\x01\x00", "QARN Critical Event"),
                    descriptor("\x8C\x80\x04\x00\x11\x00\x01\x00", "Installation GUID"),
                    descriptor("\x8C\x80\x04\x01\x11\x00\x01\x00", "Event Data"),
                    descriptor("\x84\x80\x01\x00\x05\x00\x01\x00", "QARN Component Installation Logs"),
                    descriptor("\x8C\x80\x01\x00\x25\x02\x01\x00", "Installation Flags"),
                    descriptor("\x8C\x80\x01\x01\x15\x00\x01\x00", "Installation GUID"),
                    descriptor("\x8C\x80\x01\x02\x15\x00\x01\x00", "Installation Data")));
}

TEST_F(AuditLog, ALostFeederIsRegisteredAgain)
{
    fieldFailures = {5};
    logEvent("first");
    EXPECT_THAT(logText(), AllOf(HasSubstr("Invalid handle; calling InitFeeders"), Not(HasSubstr("failed"))));

    sim::simctl({"reset"});
    logEvent("second");
    EXPECT_THAT(records(), ElementsAre(event(2, "first"), event(2, "second")));
}

TEST_F(AuditLog, TextWaitsUntilAnEventFindsTheHealthLogAgain)
{
    sim::shell("cd /vmfs/devices/char; mv vmkdriver away");
    LOG_WARN("early warning");
    logEvent("first");
    flushHealthLog();
    EXPECT_TRUE(reachesSyslog("first"));
    EXPECT_THAT(logText(),
                AllOf(HasSubstr("ZQVQARN Allocation class Failed"), HasSubstr("Log to Blackbox failed")));

    sim::shell("cd /vmfs/devices/char; mv away vmkdriver");
    logEvent("second");
    flushHealthLog();
    EXPECT_THAT(records(), AllOf(Contains(event(2, "second")), Contains(HasSubstr("early warning"))));
}

} // namespace
