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

    /// Logs a warning of that many bytes: 59 around the message, which must fit one line.
    static void warnWithBytes(int bytes)
    {
        CGlobal::gp_logger->postLog(CGlobal::g_gLogFilepath, CLogger::WARN, "test.cpp", 1,
                                    QString(bytes - 59, 'x'), 0);
    }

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
