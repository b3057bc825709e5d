#include "report.h"

#include "logmatcher.h"
#include "naxointerface.h"
#include "productlog.h"
#include "reportlines.h"
#include "simnamespaces.h"

#include <gmock/gmock.h>

namespace {

class ReportFile : public LoggingTest
{
protected:
    static void printInto(const QString& path)
    {
        CNAXOAdapter adapter("/opt/qarn/bin", /*zenthraMode=*/false, /*yrk10OrHigher=*/true);
        CNAXOInterface interface(adapter, /*zenthraMode=*/false);
        CZQVToolsReport(interface, adapter, path, /*toFile=*/true).printResults(/*zenthraMode=*/false);
    }
};

TEST_F(ReportFile, ReplacesTheFileByWhatTheConsoleShows)
{
    sim::patch(sim::SettingsUri, R"({"RequestStatus": "Activated", "UriBaselineVersion": "März"})");
    sim::patch(sim::InventoryUri, R"({"ComponentCount": 0})");
    const std::string console = sim::statusReport();
    ASSERT_THAT(console, testing::AllOf(testing::HasSubstr("März"), testing::HasSubstr("INVENTORY")));
    sim::writeFile("/tmp/report.txt", console + console);

    printInto("/tmp/report.txt");
    EXPECT_EQ(sim::readFile("/tmp/report.txt"), console);
}

TEST_F(ReportFile, AFileThatCannotBeOpenedIsLogged)
{
    printInto("/tmp/missing/report.txt");
    EXPECT_THAT(logText(), sim::HasLogged("Failed to open /tmp/missing/report.txt for writing"));
}

} // namespace
