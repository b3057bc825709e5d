// Qarn reads every form of an answer that a standard Redfish service may give, and sends the standard form.

#include "expandsupport.h"
#include "redfishlib.h"
#include "restjson.h"
#include "resttest.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>

using namespace testing;

namespace {

const std::string SessionsUri = "/redfish/v1/SessionService/Sessions/";

struct StandardForms : RestTest
{
    // Saves the credentials through a run of its own and then empties the request log, so that a
    // test counts just the requests it causes itself.
    StandardForms()
    {
        sim::setSecurity(4, "admin:secret");
        EXPECT_EQ(QarnRun().adapter.saveWexoCredentials("admin", "secret"), RetCode::Ok);
        forgetRequests();
    }

    // A form stays as it was set until it is changed, which is why loops below also pass false to
    // switch one off again.
    static void form(const std::string& name, bool on = true)
    {
        sim::simctl({"form", name, on ? "on" : "off"});
    }
    // Gives the status to the nth matching request alone, whereas fail() keeps on refusing matches
    // until stopFailing().
    static void strike(int nth, const std::string& method, const std::string& uri, int status)
    {
        sim::simctl({"strike", std::to_string(nth), method, uri, std::to_string(status)});
    }
    // A line reads like "GET /redfish/v1/Managers/ 503": method, path, status. The part may
    // therefore pick out any of the three, as " 501" with its leading space picks out a status.
    static std::vector<std::string> requestsTo(const std::string& part)
    {
        std::vector<std::string> found;
        for (const std::string& line : sim::requests()) {
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        }
        return found;
    }
};

TEST_F(StandardForms, EveryRunLogsOutWhateverFormTheSessionsLocationTakes)
{
    for (const bool absolute : {false, true}) {
        form("absolute-location", absolute);
        for (int run = 0; run < 3; ++run) {
            // Built inside the loop, so each pass ends the run and with it the session that the
            // run opened.
            QarnRun qarn;
            EXPECT_TRUE(qarn.adapter.isWEXOAccessible());
        }
        EXPECT_EQ(openSessions(), 0) << absolute;
        // The log is not emptied between the two passes, so the count adds up: 3 * (1 + 0) = 3
        // logouts after the first, 3 * (1 + 1) = 6 after the second.
        EXPECT_EQ(countRequests("DELETE " + SessionsUri), 3 * (1 + absolute)) << absolute;
    }
}

TEST_F(StandardForms, OnlyTheAnswersThatSpeakOfTheAccountAreARefusedLogin)
{
    struct Case
    {
        int status;
        bool refused;
        bool forbidden;
        std::string failure; ///< serviceFailure() afterwards
    };
    // 401 and 403 are refusals of the account, and 403 alone also counts as forbidden. The other
    // answers leave both flags false and are explained by serviceFailure() instead. Its expected
    // text is a beginning, so a row may stop at the status.
    const Case cases[] = {
        {401, true, false, ""},
        {403, true, true, ""},
        {404, false, false,
         "Wexo offers no session service at " + SessionsUri
             + " (status 404: Base.1.8.GeneralError: simctl fail)"},
        {405, false, false, "Wexo offers no session service at " + SessionsUri + " (status 405"},
        {400, false, false, "Wexo did not accept the login of user admin (status 400"},
        {500, false, false, "Wexo is busy (status 500"},
    };
    for (const Case& expected : cases) {
        const std::string status = std::to_string(expected.status);
        // The log grows from case to case; remembering its size limits the search below to what
        // this case adds.
        const size_t logged = logText().size();
        fail("POST", "Sessions", expected.status);
        QarnRun run;
        // Not even a 404 to the login says that the resource asked for is missing.
        EXPECT_FALSE(run.adapter.isMissing(QString::fromStdString(sim::ManagerUri))) << status;
        EXPECT_FALSE(run.adapter.isWEXOAccessible()) << status;
        EXPECT_EQ(run.adapter.wasLoginRefused(), expected.refused) << status;
        EXPECT_EQ(run.adapter.isLoginForbidden(), expected.forbidden) << status;
        EXPECT_THAT(run.adapter.serviceFailure().toStdString(), StartsWith(expected.failure)) << status;
        // StartsWith("") matches any text, so the rows without a failure need this comparison to
        // show that none was kept.
        EXPECT_EQ(run.adapter.serviceFailure().isEmpty(), expected.failure.empty()) << status;
        EXPECT_THAT(logText().substr(logged),
                    sim::HasLogged("GET " + sim::ManagerUri + " failed at the login with status " + status));

        // The rest of the run asks nothing more: a login that a server error still refuses after a few tries
        // would leave every request without a session.
        forgetRequests();
        // From here on Wexo would accept a login again. The refusal below and the missing POST can
        // thus come from nothing but what the run remembers.
        stopFailing();
        EXPECT_FALSE(run.adapter.isWEXOAccessible()) << status;
        EXPECT_EQ(countRequests("POST"), 0) << status;
    }
}

TEST_F(StandardForms, ABusyLoginIsWaitedOutAsItAsks)
{
    // Retry-After in seconds, as a date, and none at all, when the first pause is two seconds. A date names
    // whole seconds, so one twenty seconds ahead may be waited out in a little under nineteen.
    struct Case
    {
        std::string retryAfter;
        int status;
        int leastMs;
    };
    const Case cases[] = {{"30", 429, 30'000}, {"date", 503, 18'000}, {"off", 429, 2'000}};
    for (const auto& [retryAfter, status, least] : cases) {
        // An HTTP date needs English names of days and months, whatever the locale of the machine,
        // hence the C locale. The quoted GMT is plain text in the format and converts nothing, so
        // the time must already be in UTC.
        const QString inTwentySeconds = QLocale::c().toString(QDateTime::currentDateTimeUtc().addSecs(20),
                                                              "ddd, dd MMM yyyy hh:mm:ss 'GMT'");
        sim::simctl({"retry-after", retryAfter == "date" ? inTwentySeconds.toStdString() : retryAfter});
        strike(1, "POST", "Sessions", status);
        forgetRequests();
        QElapsedTimer clock;
        clock.start();
        QarnRun run;
        EXPECT_TRUE(run.adapter.isWEXOAccessible()) << retryAfter;
        EXPECT_GE(clock.elapsed(), least) << retryAfter;
        // Leaves 15 s for everything besides the pause: the row "30" must take at least 30 s and
        // less than 45 s, the row "off" at least 2 s and less than 17 s.
        EXPECT_LT(clock.elapsed(), least + 15'000) << retryAfter;
        // Exactly two logins: the struck one, and after the pause the one that opens the session
        // with 201.
        EXPECT_THAT(requestsTo("POST"), ElementsAre(EndsWith(std::to_string(status)), EndsWith(" 201")));
    }
}

TEST_F(StandardForms, ABusyWexoIsAskedAFewTimesAndThenTheRunGivesUp)
{
    QarnRun run;
    // Logs in while Wexo still answers, so that the 503 set up below meets the GET of the managers
    // and not the login.
    ASSERT_TRUE(run.adapter.isWEXOAccessible());
    sim::simctl({"retry-after", "1"});
    fail("GET", "Managers", 503);
    forgetRequests();
    EXPECT_FALSE(run.adapter.isWEXOAccessible());
    // The first try and three repeats, each after the one second that Retry-After asks for.
    EXPECT_EQ(countRequests("GET /redfish/v1/Managers/ 503"), 4);
    EXPECT_THAT(run.adapter.serviceFailure().toStdString(), HasSubstr("Wexo is busy (status 503"));
    EXPECT_TRUE(run.adapter.wasWexoBusy());

    // A wait that Wexo asks for beyond what a run waits is not begun.
    run.adapter.tryWexoAgain(/*loginToo=*/true);
    sim::simctl({"retry-after", "3600"});
    forgetRequests();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(run.adapter.isWEXOAccessible());
    EXPECT_LT(clock.elapsed(), 1000);
    // The managers still answer 503, but now with a wait of 3600 s, so the first answer ends the
    // attempt and no repeat follows.
    EXPECT_EQ(countRequests("GET"), 1);
    EXPECT_THAT(logText(), sim::HasLogged("asks to wait 3600 s, longer than Qarn waits"));
    EXPECT_TRUE(run.adapter.hasGivenUpOnWexo());
}

TEST_F(StandardForms, APatchCarriesTheETagAndIsRepeatedOnceWithAFreshOne)
{
    form("if-match");
    QarnRun run;
    const std::string uri = sim::queueItem(R"({"Name": "first"})");
    const QString item = QString::fromStdString(uri);
    const HSharedPtr report = CHIntent::toHIntentFromJson(R"({"State": "InProgress"})");

    // Unread, the item is read for its ETag; read, and changed by another since, it is read again.
    EXPECT_EQ(run.adapter.executeRawPatchCommand(report, item), 0);
    HSharedPtr node;
    ASSERT_EQ(run.adapter.executeRawGetCommand(item, node), 0);
    sim::patch(uri, R"({"ResultLog": "changed by the appliance"})");
    EXPECT_EQ(run.adapter.executeRawPatchCommand(report, item), 0);
    // The first call sends a PATCH without an ETag (428), a GET and the PATCH again. The fourth
    // line is the explicit GET. The second call sends the ETag from that GET, which the change in
    // between has made stale (412), reads once more and repeats the PATCH. What the simulator
    // changes by itself is not in the list.
    EXPECT_THAT(requestsTo(uri),
                ElementsAre("PATCH " + uri + " 428", "GET " + uri + " 200", "PATCH " + uri + " 200",
                            "GET " + uri + " 200", "PATCH " + uri + " 412", "GET " + uri + " 200",
                            "PATCH " + uri + " 200"));
    EXPECT_EQ(sim::resource(uri)["State"], "InProgress");

    // What Wexo says of a refusal is logged.
    EXPECT_EQ(run.adapter.executeRawPatchCommand(CHIntent::toHIntentFromJson(R"({"Name": "x"})"), item), 20);
    EXPECT_THAT(logText(), sim::HasLogged("PATCH " + uri
                                          + " failed with status 400: HTTP server returned error status; "
                                            "Base.1.8.PropertyNotWritable: Name cannot be set to that"));
}

TEST_F(StandardForms, CollectionsAreReadWholeWhetherTheirMembersComeAsLinksOrInPages)
{
    sim::queueItem(R"({"Name": "first"})");
    sim::queueItem(R"({"Name": "second"})");
    for (const std::string shape : {"links", "pages", "linked pages"}) {
        // "links" has neither expansion nor pages, "pages" has both, and "linked pages" has pages
        // whose members are links.
        form("expand", shape == "pages");
        form("paging", shape != "links");
        QarnRun run;
        run.sync();
        const HIntentList items = run.interface.getHIntentList(WEXO_TASK_QUEUE, MEMBERS_TAG);
        ASSERT_EQ(items.size(), 2) << shape;
        // A bare link carries no Name, so this text shows that the member itself was read, and
        // that the order of the queue was kept across pages.
        EXPECT_EQ(items[1]->text("Name"), "second") << shape;
        EXPECT_TRUE(run.interface.areSettingsReadable()) << shape;

        // The floppy is the first of the two drives, the DVD on the second page.
        EXPECT_EQ(run.adapter.mountISOViaWEXO("http://repo/a.iso", "DVD"), 0) << shape;
        EXPECT_TRUE(run.adapter.isMediaMounted("DVD")) << shape;
        EXPECT_EQ(run.adapter.disMountISO("DVD"), 0) << shape;
    }
    EXPECT_THAT(logText(),
                sim::HasLogged("Wexo gave the members of /redfish/v1/Managers/1/VirtualMedia/?$expand=. "
                               "as links; each was read"));
}

TEST_F(StandardForms, VirtualMediaIsTakenWhereverTheServiceKeepsItAndHowItIsChanged)
{
    // A drive that lists Wexo's own member gets it; one that offers the standard actions takes them.
    QarnRun run;
    ASSERT_EQ(run.adapter.mountISOViaWEXO("http://repo/a.iso", "DVD"), 0);
    // A plain request line shows no body, so the bodies are asked for here: the boot flag must be
    // sent in the same PATCH as the image.
    EXPECT_THAT(
        sim::simctl({"requests", "--bodies"}),
        HasSubstr(
            R"(PATCH /redfish/v1/Managers/1/VirtualMedia/2/ 204 {"Image":"http://repo/a.iso","Oem":{"Vyrn":{"BootOnNextServerReset":false}}})"));
    ASSERT_EQ(run.adapter.disMountISO("DVD"), 0);

    for (const std::string where : {"manager", "system"}) {
        form("media-actions");
        form("system-media", where == "system");
        forgetRequests();
        EXPECT_EQ(run.adapter.mountISOViaWEXO("http://repo/a.iso", "DVD"), 0) << where;
        EXPECT_TRUE(run.adapter.isMediaMounted("DVD")) << where;
        // The service answers the second insert with 400, which is reported as a drive in use and
        // not as a general failure.
        EXPECT_EQ(run.adapter.mountISOViaWEXO("http://repo/b.iso", "DVD"), RetCode::MediaInUse) << where;
        EXPECT_EQ(run.adapter.disMountISO("DVD"), 0) << where;
        EXPECT_FALSE(run.adapter.isMediaMounted("DVD")) << where;
        // One insert, one refused insert and one eject, with nothing repeated after the refusal.
        EXPECT_THAT(requestsTo("Actions"),
                    ElementsAre("POST " + sim::DvdUri + "Actions/VirtualMedia.InsertMedia/ 204",
                                EndsWith("InsertMedia/ 400"),
                                "POST " + sim::DvdUri + "Actions/VirtualMedia.EjectMedia/ 204"))
            << where;
        // The standard actions take the place of the PATCH; it is neither tried first nor sent in
        // addition.
        EXPECT_THAT(requestsTo("PATCH"), IsEmpty()) << where;
    }
}

TEST_F(StandardForms, ExpandIsAskedOnlyWhereOfferedOrUnsaidAndNeverAgainAfterARefusal)
{
    sim::queueItem(R"({"Name": "first"})");
    sim::queueItem(R"({"Name": "second"})");
    struct Case
    {
        std::string root;
        int expandQueries; ///< in one run
    };
    // The root offers the query, lists its features without it, or lists none, when Wexo answers 501.
    const Case cases[] = {{"offered", 5}, {"refused", 0}, {"unsaid", 1}};
    for (const auto& [root, expandQueries] : cases) {
        // The simulator refuses the query in both the second and the third row. The null then
        // removes the list of features as well, so that Qarn cannot know of the refusal before it
        // asks. Nothing in the loop puts the list back, and the row that removes it is the last.
        form("no-expand", root != "offered");
        if (root == "unsaid")
            sim::patch("/redfish/v1/", R"({"ProtocolFeaturesSupported": null})");
        forgetRequests();
        {
            // The same work must succeed in all three rows; just the number of queries may differ.
            // The block ends the run before they are counted.
            QarnRun run;
            run.sync();
            const HIntentList items = run.interface.getHIntentList(WEXO_TASK_QUEUE, MEMBERS_TAG);
            ASSERT_EQ(items.size(), 2) << root;
            EXPECT_EQ(items[1]->text("Name"), "second") << root;
            EXPECT_EQ(run.adapter.mountISOViaWEXO("http://repo/a.iso", "DVD"), 0) << root;
            EXPECT_TRUE(run.adapter.isMediaMounted("DVD")) << root;
            EXPECT_EQ(run.adapter.disMountISO("DVD"), 0) << root;
        }
        EXPECT_EQ(requestsTo("$expand").size(), expandQueries) << root;
        EXPECT_EQ(requestsTo(" 501").size(), root == "unsaid" ? 1 : 0) << root;
    }
}

TEST_F(StandardForms, ARedirectIsFollowedOnWexosHostAndRefusedToAnother)
{
    sim::simctl({"redirect", "307"});
    {
        QarnRun run;
        EXPECT_TRUE(run.adapter.isWEXOAccessible());
        EXPECT_THAT(run.adapter.refusedReference().toStdString(), IsEmpty());
        // A link to another host is not sent, and is kept as what the run did not follow.
        HSharedPtr node;
        // The link is absolute, so its host can be compared with Wexo's own before anything is
        // sent; the refusal comes back as Failed.
        EXPECT_EQ(run.adapter.executeRawGetCommand("https://other.example/redfish/v1/", node),
                  RetCode::Failed);
        EXPECT_EQ(run.adapter.refusedReference().toStdString(),
                  "GET https://other.example/redfish/v1/ is not sent: it names the host other.example, not "
                  "Wexo's own 127.0.0.1");
        // Trying again also drops the kept reference, so that a later failure is not explained by
        // an old refusal.
        run.adapter.tryWexoAgain(/*loginToo=*/false);
        EXPECT_THAT(run.adapter.refusedReference().toStdString(), IsEmpty());
    }
    // A redirect on the same host costs one more request: the 307 and then the GET of the place it
    // names.
    EXPECT_THAT(requestsTo("Managers/"),
                ElementsAre("GET /redfish/v1/Managers/ 307", "GET /redfish/v1/Managers/?moved 200"));

    // Now the redirect names another host, and the very first resource that the run reads is
    // already answered with it.
    sim::simctl({"redirect", "308", "other.example"});
    forgetRequests();
    {
        QarnRun run;
        EXPECT_FALSE(run.adapter.isWEXOAccessible());
        EXPECT_THAT(run.adapter.refusedReference().toStdString(),
                    StartsWith("GET /redfish/v1/ was answered 308: it leads to "
                               "https://other.example/redfish/v1/?moved, which is not followed"));
    }
    // The place a redirect leads to contains "moved", as the first half shows. An empty list
    // therefore means that the link was not followed on Wexo's host either.
    EXPECT_THAT(requestsTo("moved"), IsEmpty());
    EXPECT_THAT(logText(),
                sim::HasLogged("GET /redfish/v1/ failed with status 308: HTTP server returned error "
                               "status; it leads to https://other.example/redfish/v1/?moved, which is "
                               "not followed: it names the host other.example, not Wexo's own "
                               "127.0.0.1"));
    EXPECT_EQ(openSessions(), 0);
}

TEST_F(StandardForms, AChangeThatWexoCarriesOutAsATaskIsWaitedForToItsEnd)
{
    // With this form a change is answered with 202 and finishes later, at a monitor of its own
    // that has to be polled.
    form("task-monitors");
    form("conflict");
    // Both ways of changing a drive, the PATCH and the standard action, must wait for their task.
    for (const bool actions : {false, true}) {
        form("media-actions", actions);
        QarnRun run;
        forgetRequests();
        ASSERT_EQ(run.adapter.mountISOViaWEXO("http://repo/a.iso", "DVD"), 0) << actions;
        EXPECT_TRUE(run.adapter.isMediaMounted("DVD")) << actions;
        // These are the polls alone, since the path of the change itself contains no
        // "TaskMonitors": two find the task still running, and the 204 of the third ends it.
        EXPECT_THAT(requestsTo("TaskMonitors"),
                    ElementsAre(EndsWith(" 202"), EndsWith(" 202"), EndsWith(" 204")))
            << actions;

        // The task of a second insert ends in 409 Conflict, which says that the drive is in use.
        EXPECT_EQ(run.adapter.mountISOViaWEXO("http://repo/b.iso", "DVD"), RetCode::MediaInUse) << actions;
        EXPECT_EQ(run.adapter.disMountISO("DVD"), 0) << actions;
        EXPECT_FALSE(run.adapter.isMediaMounted("DVD")) << actions;
    }
}

TEST_F(StandardForms, ATaskMonitorIsPolledNoSoonerThanItAsksAndGivenUpWhenThatIsBeyondTheBound)
{
    form("task-monitors");
    sim::simctl({"retry-after", "2"});
    QarnRun run;
    forgetRequests();
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(run.adapter.mountISOViaWEXO("http://repo/a.iso", "DVD"), 0);
    // The insert and two polls answer 202, each asking for 2 s where Qarn would wait 1 s.
    EXPECT_GE(clock.elapsed(), 6000);
    EXPECT_THAT(requestsTo("TaskMonitors"),
                ElementsAre(EndsWith(" 202"), EndsWith(" 202"), EndsWith(" 204")));

    sim::simctl({"retry-after", "400"});
    forgetRequests();
    clock.restart();
    // The 202 to the insert already asks for 400 s, more than the bound of 300 s, so no poll is
    // ever sent. The drive still holds the first image, but the run does not learn how the task
    // ends and therefore reports Failed, not MediaInUse.
    EXPECT_EQ(run.adapter.mountISOViaWEXO("http://repo/b.iso", "DVD"), RetCode::Failed);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_THAT(requestsTo("TaskMonitors"), IsEmpty());
    EXPECT_THAT(logText(),
                sim::HasLogged("Wexo asks to poll its task for PATCH /redfish/v1/Managers/1/VirtualMedia/2/ "
                               "again in 400 s, beyond the 300 s that Qarn waits for a task"));
}

TEST(ExpandSupport, OnlyAnAnswerThatRefusesTheQueryEndsIt)
{
    // A 501 is enough by itself. A 400 counts when the reason or the body speaks of the query, but
    // not when it is about another property such as Image. 500 and 404 say nothing about the
    // query, so expansion stays on offer.
    const std::tuple<int, QByteArray, QString, bool> cases[] = {
        {501, "", "", true},
        {400, "", "Base.1.8.QueryNotSupported: $expand is not supported", true},
        {400, R"({"error": {"message": "$expand=. is unknown"}})", "", true},
        {400, "", "Base.1.8.PropertyUnknown: Image", false},
        {500, "", "", false},
        {404, "", "", false},
    };
    for (const auto& [status, body, reason, refuses] : cases) {
        // A new object for each row, because a refusal once learned would otherwise carry over to
        // the rows after it.
        ExpandSupport expand;
        EXPECT_EQ(expand.learnFromAnswer(RestReply{RetCode::Failed, status, body, reason, {}, {}, {}}),
                  refuses)
            << status;
        EXPECT_EQ(expand.isOffered(), !refuses) << status;
    }
    // The question mark must stay for the parameter that remains, without the ampersand that stood
    // before it; when $expand was the only parameter, the question mark goes too.
    EXPECT_EQ(ExpandSupport::withoutExpand("/a/?$expand=.&$skip=2"), "/a/?$skip=2");
    EXPECT_EQ(ExpandSupport::withoutExpand("/a/?$expand=."), "/a/");
}

TEST(RetryAfter, IsReadInSecondsAndInEachFormOfAnHttpDate)
{
    // A fixed present makes the dates below exact: 11:00:42 is 42 s ahead of 11:00:00.
    const QDateTime now = QDateTime::fromString("2026-12-29T11:00:00Z", Qt::ISODate);
    // The three date forms are the usual one, the older one with a two-digit year, and that of
    // asctime. A date already past gives a wait of zero, never a negative one. Text that is
    // neither a whole number nor a date gives no value, which differs from zero: the caller then
    // falls back on its own pause.
    const std::pair<QString, std::optional<std::chrono::milliseconds>> cases[] = {
        {"30", std::chrono::seconds(30)},
        {" 0 ", std::chrono::seconds(0)},
        {"Tue, 29 Dec 2026 11:00:42 GMT", std::chrono::seconds(42)},
        {"Tuesday, 29-Dec-26 11:01:00 GMT", std::chrono::seconds(60)},
        {"Tue Dec 29 11:00:05 2026", std::chrono::seconds(5)},
        {"Tue, 29 Dec 2026 10:00:00 GMT", std::chrono::seconds(0)},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& [header, delay] : cases)
        EXPECT_EQ(retryAfterDelay(header, now), delay) << header.toStdString();
}

TEST(WexoErrorReason, NamesEachMessageOrElseTheErrorItself)
{
    // The extended messages take precedence over the code and message of the error, are joined by
    // "; ", and may lack a text, as ResourceInUse does. They also count when no error surrounds
    // them. An answer without either, or one that is not JSON, gives an empty reason and no
    // failure.
    const std::pair<QByteArray, QString> cases[] = {
        {R"({"error": {"code": "Base.1.8.GeneralError", "message": "See ExtendedInfo", "@Message.ExtendedInfo": [
             {"MessageId": "Base.1.8.PreconditionRequired", "Message": "An If-Match header is required"},
             {"MessageId": "Base.1.8.ResourceInUse"}]}})",
         "Base.1.8.PreconditionRequired: An If-Match header is required; Base.1.8.ResourceInUse"},
        {R"({"error": {"code": "Base.1.8.GeneralError", "message": "Busy"}})", "Base.1.8.GeneralError: Busy"},
        {R"({"@Message.ExtendedInfo": [{"MessageId": "Base.1.8.Success", "Message": "Done"}]})",
         "Base.1.8.Success: Done"},
        {R"({"Name": "no error"})", ""},
        {"<html>busy</html>", ""},
    };
    for (const auto& [body, reason] : cases)
        EXPECT_EQ(wexoErrorReason(body), reason) << body.toStdString();
}

} // namespace
