#include "esxclioutputparser.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* output;
    int processed;
    int resultCode;
    const char* messageId;
};

// One parser serves all cases, as it serves all components of a queue.
void expectResults(CEsxcliOutputParser::componentType type, std::initializer_list<Case> cases)
{
    CEsxcliOutputParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        int resultCode = -1;
        QString messageId;
        parser.clearResults();
        EXPECT_EQ(parser.getDeployResults(resultCode, messageId), 1);

        EXPECT_EQ(parser.process(c.output, type), c.processed);
        EXPECT_EQ(parser.getDeployResults(resultCode, messageId), 0);
        EXPECT_EQ(resultCode, c.resultCode);
        EXPECT_EQ(messageId.toStdString(), c.messageId);
    }
}

TEST(EsxcliOutput, ABundlesReportDecidesItsResult)
{
    expectResults(
        CEsxcliOutputParser::SoftwareBundle,
        {
            {"Installation Result:\r\nMessage: operation FINISHED successfully\r\nReboot Required: TRUE\r\n",
             0, 1, "SystemResetRequired"},
            {"\n Installation   Result\nno colon\nMessage: a:b: Operation finished successfully", 0, 0,
             "Success"},
            {"Installation Result\nMessage: Host is not changed.\nReboot Required: false", 0, 2, "Success"},
            {"Installation Result\nMessage: Host is not changed.\nReboot Required: true", 0, 1,
             "SystemResetRequired"},
            {"Installation Result\nMessage: The update completed successfully", 0, 0, "Success"},
            {"Installation Result\nMessage: Dryrun only\nReboot Required: true", 0, 7, "UpdateFailed"},
            {"Installation Result", 0, 7, "UpdateFailed"},
            {"[InstallationError]\n could not find a\n trusted signer", 0, 100, "UpdateInvalidFile"},
            {"[InstallationError]\nMessage: Operation finished successfully", 0, 7, "UpdateFailed"},
            {"[DependencyError]\nTo change the host acceptance level, use", 0, 6, "UpdateDependencyFailure"},
            {"[DependencyError]\nrequires vmkapi", 0, 7, "UpdateFailed"},
            {"installation result\nMessage: Operation finished successfully", 1, 7, "UpdateFailed"},
            {"", 1, 7, "UpdateFailed"},
        });
}

TEST(EsxcliOutput, AHardwareComponentsExitStatusDecidesItsResult)
{
    expectResults(CEsxcliOutputParser::HardwareComponent,
                  {
                      {"Flashing\nExit Status: 0\nExit Status: 7", 0, 0, "Success"},
                      {"Exit Status: 10", 0, 1, "SystemResetRequired"},
                      {"Exit Status: 3", 0, 3, "AlreadyUpToDate"},
                      {"Exit Status: 5", 0, 5, "UpdateCancelled"},
                      {"Exit Status: -1", 0, 7, "UpdateFailed"},
                  });
}

TEST(EsxcliOutput, AnUnknownKindOfComponentIsRefused)
{
    expectResults(static_cast<CEsxcliOutputParser::componentType>(2),
                  {{"Exit Status: 0", 1, 100, "UpdateFailed"}});
}

} // namespace
