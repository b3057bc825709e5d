/*
 * Checks the rules that settings read from Wexo must meet, and what is logged, listed or printed
 * when one does not. Most cases start from a set of valid JSON members, add one that overrides a
 * value, and compare the verdict with the part of the log written during the check. The last tests
 * cover the two quieter ways of reporting: collecting refused members in a list, and suppressing
 * the printed message.
 */
#include "global.h"
#include "namespaces.h"
#include "sim.h"
#include "valuerules.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// The valid members are kept without their outer braces, so that a case can append its own before
// problemsOf() closes the object.
const QString ValidRoot =
    R"("PollingIntervalInMinutes":5,"StagingDirectory":"/s","Mode":"ondemand","OperationRequestor":"Sorbane")";
const QString ValidOptions = R"("DelaySeconds":60,"RebootMessage":"","Action":"ifneeded")";
const QString ValidSettings =
    R"("UriBaseline":"none","AdditionalBaseline":"HTTPS://h/A.ISO","RequestStatus":"staged",)"
    R"("OperationMode":"ONLINE","RebootAllowed":false,"RebootOptions":{)"
    + ValidOptions + '}';

/// JSON members that override valid ones, and what is logged about them; nothing when they pass.
struct Case
{
    QString members;
    std::string problem;
};

class Namespaces : public testing::Test
{
protected:
    void SetUp() override { CGlobal::setAppSettings("qarn"); }
    void TearDown() override { CGlobal::unInitializeQARNLogger(); }

    /// What the check of these JSON members logs; it must pass exactly when that is nothing.
    template <typename Namespace>
    static std::string problemsOf(const QString& members)
    {
        const std::string logFile = CGlobal::g_gLogFilepath.toStdString();
        // The log may already hold lines, so only what is added beyond this size is taken as the
        // result of the check.
        const size_t start = sim::readFile(logFile).size();
        const bool valid = Namespace(*CHIntent::toHIntentFromJson('{' + members + '}')).isValid();
        const std::string logged = sim::readFile(logFile).substr(start);
        EXPECT_EQ(valid, logged.empty()) << logged;
        return logged;
    }

    template <typename Namespace>
    static void expectProblems(const QString& validMembers, const std::vector<Case>& cases)
    {
        for (const auto& [members, problem] : cases) {
            SCOPED_TRACE(members.toStdString());
            // The member of the case comes last, so its name occurs twice and the later value
            // counts: after "Mode":"ondemand" and then "Mode":"auto" the check sees auto.
            const std::string logged = problemsOf<Namespace>(validMembers + ',' + members);
            // HasSubstr("") matches any log, so a case that should pass relies on this comparison.
            EXPECT_EQ(logged.empty(), problem.empty()) << logged;
            EXPECT_THAT(logged, HasSubstr(problem));
        }
    }
};

TEST_F(Namespaces, TheRootChecksItsFourMembers)
{
    // Both ends of the range, 2 and 1440, pass, and their outer neighbours are refused. 4294967301
    // is 2^32 + 5: cut down to 32 bits it would become a valid 5, so it must be judged, and
    // logged, at full width. A null counts as a missing member.
    expectProblems<CZQVToolsNS>(
        ValidRoot,
        {
            {R"("PollingIntervalInMinutes":2)", ""},
            {R"("PollingIntervalInMinutes":1440)", ""},
            {R"("PollingIntervalInMinutes":1)", "PollingIntervalInMinutes value 1 is invalid"},
            {R"("PollingIntervalInMinutes":1441)", "PollingIntervalInMinutes value 1441 is invalid"},
            {R"("PollingIntervalInMinutes":4294967301)",
             "PollingIntervalInMinutes value 4294967301 is invalid"},
            {R"("StagingDirectory":"")", "Staging directory path cannot be empty"},
            {R"("Mode":"auto")", "Mode value auto is invalid"},
            {R"("Mode":null)", "Unable to find mode in qarn namespace"},
            {R"("OperationRequestor":"os administrator")", ""},
            {R"("OperationRequestor":"me")", "OperationRequestor value me is invalid"},
        });
    // With none of the four members present, each is reported; the check does not stop at the
    // first.
    EXPECT_EQ(QString::fromStdString(problemsOf<CZQVToolsNS>(R"("x":1)")).count("Unable to find"), 4);
}

TEST_F(Namespaces, TheSettingsCheckBaselinesStatesAndRebootOptions)
{
    // Overrides one option inside a complete RebootOptions object. Giving the changed option alone
    // would replace the whole object and leave the others missing.
    const auto options = [](const QString& members) {
        return R"("RebootOptions":{)" + ValidOptions + ',' + members + '}';
    };
    const auto message = [&](int length) {
        return options(R"("RebootMessage":")" + QString(length, 'm') + '"');
    };
    // The password with a space shows that the masking does not end at the first blank. For the
    // delay, 3600 still passes while 59 and 3601 are refused, and a message may have 256
    // characters but not 257.
    expectProblems<CZQVToolsSettingsNS>(
        ValidSettings,
        {
            {R"("UriBaseline":"ftp://h/a.iso")", "Baseline uri value ftp://h/a.iso is invalid"},
            {R"("AdditionalBaseline":"HTTP://user:two words@h/a.zip")", "uri value HTTP://<********>"},
            {R"("RequestStatus":"Done")", "Request Status value Done is invalid"},
            {R"("OperationMode":"")", "Operation Mode value  is invalid"},
            {R"("RebootAllowed":null)", "Unable to find reboot allowed flag"},
            {R"("RebootOptions":"x")", "Unable to find reboot options"},
            {options(R"("DelaySeconds":3600,"Action":"yes")"), ""},
            {options(R"("DelaySeconds":59)"), "Reboot delay value 59 is invalid"},
            {options(R"("DelaySeconds":3601)"), "Reboot delay value 3601 is invalid"},
            {options(R"("Action":"sometimes")"), "Reboot action value sometimes is invalid"},
            {message(256), ""},
            {message(257), "Maximum allowed length for rebootmessage is 256 characters"},
        });
}

TEST_F(Namespaces, EveryTaskOfTheApplianceMustPass)
{
    const auto task = [](const QString& baseline, const QString& results = R"("TaskState":"Pending")") {
        // The call with two arguments fills both places in one pass, so a percent sign within the
        // inserted text would not be taken for another place.
        return QString(R"({"Properties":{"BaselineSettings":{%1},"TaskResults":{%2}}})")
            .arg(baseline, results);
    };
    const QString firmware = R"("Type":"firmware")";
    // The task under test comes first and a valid one follows, so a check that kept just the
    // verdict on the last task would be noticed.
    const auto beforeAGoodOne = [&](const QString& first) {
        return R"("TaskSettings":[)" + first + ',' + task(firmware) + ']';
    };
    // The first member is mere filler for the comma that expectProblems() adds. An empty list of
    // tasks passes, a missing one does not. Firmware needs neither ProgramName nor Order, while
    // BIOS needs both, in either spelling of the type. The case of the state matters: Pending
    // passes, pending is refused.
    expectProblems<CTDTaskSettingsNS>(
        R"("x":1)",
        {
            {R"("y":1)", "Unable to read TaskSettings"},
            {R"("TaskSettings":[])", ""},
            {beforeAGoodOne(task(R"("Type":"Storage","ProgramName":"p","Order":0)")), ""},
            {beforeAGoodOne("{}"), "Unable to read Properties"},
            {beforeAGoodOne(task(R"("Type":"BIOS","Order":1)")), "Error in ProgramName value  read"},
            {beforeAGoodOne(task(R"("Type":"bios","ProgramName":"p")")),
             "Error in Order value -3276890 read"},
            {beforeAGoodOne(task(firmware, "")), "Unable to read TaskSate"},
            {beforeAGoodOne(task(firmware, R"("TaskState":"pending")")), "TaskSate value pending read"},
        });
    EXPECT_FALSE(
        CTDTaskSettingsNS(*CHIntent::toHIntentFromJson('{' + beforeAGoodOne(task("")) + '}')).isValid());
}

TEST_F(Namespaces, AListOfRefusedMembersNamesEachOneQuietly)
{
    // Replaces text instead of appending an override, since a member can be made missing only by
    // taking it out.
    const QString members =
        QString(ValidSettings)
            .replace(R"("UriBaseline":"none")", R"("UriBaseline":"ftp://bob:hush@h/a.iso")")
            .replace(R"("RebootAllowed":false,)", "")
            .replace(R"("DelaySeconds":60)", R"("DelaySeconds":5)");
    RefusedMembers refused;
    // Given a list to fill, the check must print nothing; the refusals are found in the list
    // alone.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CZQVToolsSettingsNS(*CHIntent::toHIntentFromJson('{' + members + '}')).isValid(&refused));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    QStringList lines;
    for (const RefusedMember& member : refused)
        lines << member.describe();
    // All three refusals are listed, a nested member is named by its path, and the user and
    // password in the URI are masked here as well.
    EXPECT_EQ(
        lines.join('\n').toStdString(),
        "Invalid Qarn setting on Wexo: UriBaseline holds \"ftp://<********>h/a.iso\", but must be None, or a "
        "URI that starts with http:// or https:// and ends with .iso\n"
        "Invalid Qarn setting on Wexo: RebootOptions/DelaySeconds holds \"5\", but must be a whole number "
        "from 60 to 3600\n"
        "Invalid Qarn setting on Wexo: RebootAllowed is missing or not of its type, and must be true or "
        "false");
}

TEST_F(Namespaces, ARefusalIsPrintedUnlessQuiet)
{
    testing::internal::CaptureStdout();
    // This refusal is quiet and the next is not. As the whole output is compared, a single word
    // printed here would fail the test.
    EXPECT_FALSE(ValueRules::checkMode("auto", /*quiet=*/true));
    EXPECT_FALSE(ValueRules::checkStagingDirectory("", /*quiet=*/false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid options: Staging directory path cannot be empty\n");
}

} // namespace
