// The rules of a stage that need no image.

#include "productlog.h"
#include "stagecommandexecutor.h"

using namespace testing;

namespace {

using StageRules = LoggingTest;

TEST_F(StageRules, OnlyALaterVersionOrBuildIsASelfUpdate)
{
    // Build 31 of 2.3.6 is allowed and build 30 refused, so the running version counts as
    // 2.3.6-30. 2.10.0 must pass because 10 is greater than 3 as a number, though as text it would
    // sort below 2.3.6. A name without a version is still recognised as own, but refused.
    const struct
    {
        const char* file;
        bool isOwn;
        bool allowed;
    } rows[] = {
        {"qarn-2.3.7-1.linux.x86_64.rpm", true, true},
        {"qarn-2.10.0-1.linux.x86_64.rpm", true, true},
        {"QARN-3.0.0-1.LINUX.x86_64.rpm", true, true},
        {"qarn-2.3.6-31.linux.x86_64.rpm", true, true},
        {"qarn-2.3.6-30.linux.x86_64.rpm", true, false},
        {"qarn-2.2.9-99.linux.x86_64.rpm", true, false},
        {"qarn.rpm", true, false},
        {"firmware-nic-9.0.rpm", false, false},
    };
    for (const auto& row : rows) {
        // The flag is global state; resetting it for each row keeps the rows independent of their
        // order.
        CGlobal::resetQARNRewriteFlag();
        bool isOwn = false;
        EXPECT_EQ(CStageCommandExecutor::isSelfUpdateAllowed("/tmp", row.file, isOwn), row.allowed)
            << row.file;
        EXPECT_EQ(isOwn, row.isOwn) << row.file;
    }
}

TEST_F(StageRules, TheDiscoveryListHoldsMarkedAndUnknownPackagesOfTheImage)
{
    // x.rpm lies beside the image folder, so the '../x.rpm' row below names a file that does
    // exist.
    sim::shell("mkdir /tmp/image && cd /tmp/image && touch sd.rpm tape.vqexe rom.rpm driver.rpm new.rpm "
               "notes.txt ../x.rpm");
    const auto sqlite = [](const std::string& sql) {
        sim::shell("sqlite3 /tmp/base.pdb " + sim::quote(sql));
    };
    // attachable_id refers to the h_id of a component. Components 5 and 6 carry a marked key path
    // too, so what must keep them off the list is the missing file and the place outside the
    // image.
    sqlite(R"(
        CREATE TABLE CComponent (h_id_h_LONGLONG, component_file_name_h_STRING);
        CREATE TABLE CSWKey (attachable_id_h_LONGLONG, sw_key_expected_path_h_STRING);
        INSERT INTO CComponent VALUES (1, 'sd.rpm'), (2, 'tape.vqexe'), (3, 'rom.rpm'), (4, 'driver.rpm'),
                                      (5, 'absent.rpm'), (6, '../x.rpm');
        INSERT INTO CSWKey VALUES (1, 'software:sd:a'), (2, 'Firmware:tape'), (3, 'firmware:system'),
                                  (4, 'driver:nic'), (5, 'a:sd:b'), (6, 'a:sd:b');)");

    QStringList list;
    ASSERT_EQ(CStageCommandExecutor::getSelfDiscoveryComponentList(list, "/tmp/base.pdb", "/tmp/image"), 0);
    EXPECT_EQ(list.join(' ').toStdString(), "sd.rpm tape.vqexe new.rpm");

    // Without the key table the query fails, which must be reported, or known packages could pass
    // for unknown ones.
    sqlite("DROP TABLE CSWKey");
    EXPECT_EQ(CStageCommandExecutor::getSelfDiscoveryComponentList(list, "/tmp/base.pdb", "/tmp/image"), 1);
}

TEST_F(StageRules, PackagesNeedTwiceTheirSizeUnlessTheFreeSpaceIsUnknown)
{
    // absent.rpm is part of each call, so a missing file must not upset the sum.
    const auto fits = [](size_t size) {
        sim::writeFile("/tmp/a.rpm", std::string(size, 'x'));
        return CStageCommandExecutor::checkFreeSpaceComp("/tmp", {"a.rpm", "absent.rpm"}, "/var");
    };
    // The 2 in the fourth column is the free space in KiB, 2048 bytes: 2 * 1024 just fits, 2 *
    // 1025 = 2050 does not.
    sim::writeScript("/usr/local/bin/df", "echo heading; echo 'none 9 7 2 78% /var'");
    EXPECT_TRUE(fits(1024));
    EXPECT_FALSE(fits(1025));

    sim::writeScript("/usr/local/bin/df", "exit 1");
    EXPECT_TRUE(fits(1025));
}

} // namespace
