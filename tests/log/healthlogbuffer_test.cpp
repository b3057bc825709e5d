#include "logger.h"
#include "productlog.h"

using namespace testing;

namespace {

const std::string Header = "QARN Version: 2.3.6.0.\"30\".2532.x64" + std::string(87, ' ') + "\n\n";

class HealthLogBuffer : public LoggingTest
{
protected:
    /// Stands where the audit log is handed in, and notes what it is given.
    class Sink : public CAuditSink
    {
    public:
        explicit Sink(HealthLogBuffer& test) : m_test(test) {}
        bool isReady() const override { return m_test.ready; }
        bool write(const QString&, int, const QString&, bool, LogMode, LogTo) override { return false; }

        bool writeLogger(const QString& text, int code) override
        {
            const bool accepted = m_test.onSend();
            if (accepted)
                m_test.batches.emplace_back(code, text.toStdString());
            return accepted;
        }

    private:
        HealthLogBuffer& m_test;
    };

    HealthLogBuffer()
    {
        CLogger::setAuditLogFactory([this] { return std::make_unique<Sink>(*this); });
    }

    ~HealthLogBuffer() override { CLogger::setAuditLogFactory({}); }

    /// Logs a warning of that many bytes: 59 around the message, which must fit one line. Each is
    /// another, since a run posts a message once.
    void warnWithBytes(int bytes)
    {
        CGlobal::gp_logger->postLog(CGlobal::g_gLogFilepath, CLogger::WARN, "test.cpp", 1,
                                    QString::number(++warnings).leftJustified(bytes - 59, 'x'), 0);
    }

    int warnings = 0;

    bool ready = true;
    std::function<bool()> onSend = [] { return true; };
    std::vector<std::pair<int, std::string>> batches;
};

TEST_F(HealthLogBuffer, FlushSendsEachCodeAsABatchOfItsOwn)
{
    flushHealthLog();
    LOG_INFO("plain");
    LOG_WITH_CODE(CLogger::INFO, HealthLogCode::Installer, "installer");
    LOG_ERROR("error");
    LOG_WITH_CODE(CLogger::INFO, HealthLogCode::OnDemand, "command");
    LOG_WITH_CODE(CLogger::WARN, HealthLogCode::Installation, "component");
    EXPECT_THAT(batches, IsEmpty());

    flushHealthLog();
    flushHealthLog();
    EXPECT_THAT(batches,
                ElementsAre(Pair(1, AllOf(StartsWith(Header + "[WARN]"), EndsWith("component\n\n"))),
                            Pair(7, AllOf(StartsWith(Header + "[ERROR]"), EndsWith("command\n\n"))),
                            Pair(8, AllOf(StartsWith(Header + "[INFO]"), EndsWith("installer\n\n")))));
}

TEST_F(HealthLogBuffer, SendsByItselfFrom1025Bytes)
{
    flushHealthLog();
    for (const int lastBytes : {150, 151}) {
        for (int i = 0; i < 5; ++i)
            warnWithBytes(150);
        warnWithBytes(lastBytes);
        if (lastBytes == 150) {
            EXPECT_THAT(batches, IsEmpty());
            flushHealthLog();
        }
    }
    EXPECT_THAT(batches, ElementsAre(Pair(7, SizeIs(1024)), Pair(7, SizeIs(1025))));
}

TEST_F(HealthLogBuffer, KeepsItsTextUntilItHasBeenAccepted)
{
    ready = false;
    LOG_WARN("first");
    flushHealthLog();

    ready = true;
    onSend = [] { return false; };
    LOG_WARN("second");
    flushHealthLog();

    onSend = [] { return true; };
    flushHealthLog();
    EXPECT_THAT(batches, ElementsAre(Pair(7, AllOf(HasSubstr("first"), HasSubstr("second")))));
}

TEST_F(HealthLogBuffer, AWarningDuringASendWaitsForTheNext)
{
    flushHealthLog();
    onSend = [] {
        LOG_WARN("while sending");
        return true;
    };
    LOG_WARN(QString(2000, 'x'));
    EXPECT_THAT(batches, ElementsAre(Pair(7, Not(HasSubstr("while sending")))));

    flushHealthLog();
    ASSERT_THAT(batches, SizeIs(2));
    EXPECT_THAT(batches[1].second,
                AllOf(StartsWith(Header), EndsWith("while sending\n\n"), Not(HasSubstr("xxx"))));
}

} // namespace

namespace {

int totalBytes(const std::vector<std::pair<int, std::string>>& batches)
{
    int bytes = 0;
    for (const auto& [code, text] : batches)
        bytes += static_cast<int>(text.size());
    return bytes;
}

TEST_F(HealthLogBuffer, ARunPostsAFewDozenKibAndSaysWhereTheRestIs)
{
    flushHealthLog();
    for (int i = 0; i < 100; ++i)
        warnWithBytes(1000);
    flushHealthLog();
    EXPECT_THAT(totalBytes(batches), AllOf(Ge(32 * 1024), Le(40 * 1024)));
    ASSERT_THAT(batches, Not(IsEmpty()));
    EXPECT_THAT(
        batches.back().second,
        EndsWith("The health log takes no more from this run of Qarn; the rest is in the log files in "
                 "/var/tmp/qarn\n"));

    LOG_WARN("after the share");
    flushHealthLog();
    EXPECT_THAT(batches, Each(Pair(_, Not(HasSubstr("after the share")))));
}

TEST_F(HealthLogBuffer, AMessageIsPostedOnceInARunAndNotAgainInTheNext)
{
    flushHealthLog();
    LOG_ERROR("Wexo is in a bad way");
    LOG_ERROR("only once");
    LOG_ERROR("only once");
    flushHealthLog();
    ASSERT_THAT(batches, SizeIs(1));
    EXPECT_THAT(batches[0].second, Not(HasSubstr("only once\n\n[ERROR]")));

    CGlobal::reopenQARNLogger("qarn");
    LOG_ERROR("Wexo is in a bad way");
    LOG_ERROR("something new");
    flushHealthLog();
    ASSERT_THAT(batches, SizeIs(2));
    EXPECT_THAT(batches[1].second, AllOf(HasSubstr("something new"), Not(HasSubstr("bad way"))));

    // A repeat that was left out still counts as posted, while one that has stopped may come back.
    CGlobal::reopenQARNLogger("qarn");
    LOG_ERROR("Wexo is in a bad way");
    LOG_ERROR("only once");
    flushHealthLog();
    ASSERT_THAT(batches, SizeIs(3));
    EXPECT_THAT(batches[2].second, AllOf(HasSubstr("only once"), Not(HasSubstr("bad way"))));
    EXPECT_THAT(logText(), HasSubstr("Wexo is in a bad way"));
}

} // namespace
