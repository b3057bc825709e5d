/*
 * Checks a small file of lines that WorkRecord writes, reads back and clears. A record is built
 * from a name and the number of lines it must have; the second test plants other things at its
 * path by shell commands and expects read() to return nothing for them.
 */
#include "productlog.h"
#include "workrecord.h"

#include <QFile>

using namespace testing;

namespace {

using WorkRecords = LoggingTest;

TEST_F(WorkRecords, WhatWasWrittenIsReadBackAndClearedOnce)
{
    const WorkRecord record("sample-record", 2);
    EXPECT_THAT(record.read(), IsEmpty());
    ASSERT_TRUE(record.write({"DeployRun", QString(WorkRecord::MaxLineLength, 'a')}));
    EXPECT_EQ(sim::readFile(record.path().toStdString()), "DeployRun\n" + std::string(256, 'a') + "\n");
    EXPECT_THAT(record.read(), ElementsAre("DeployRun", QString(WorkRecord::MaxLineLength, 'a')));
    EXPECT_TRUE(record.clear());
    EXPECT_FALSE(record.exists());
    // Clearing a record that is already gone counts as success.
    EXPECT_TRUE(record.clear());
}

// Anything in the record's place that Qarn did not write is removed unread, and what a link points to
// stays untouched.
TEST_F(WorkRecords, WhatQarnDidNotWriteIsRemovedAndNeverActedOn)
{
    const WorkRecord record("sample-record", 2);
    const std::string path = record.path().toStdString();
    // The target itself would pass as a record of two lines, so being a link is the sole reason to
    // refuse it.
    sim::shell("printf 'Staged\\nkeep\\n' > /srv/target");
    // The format %0257d pads to 257 digits, one more than MaxLineLength.
    const struct
    {
        std::string name;
        std::string plant;
    } rows[] = {
        {"one line too few", "printf 'Staged\\n' > " + path},
        {"one line too many", "printf 'Staged\\na\\nb\\n' > " + path},
        {"an empty line", "printf 'Staged\\n\\n' > " + path},
        {"a line too long", "printf 'Staged\\n%0257d\\n' 0 > " + path},
        {"a huge file", "head -c 100000 /dev/zero | tr '\\0' a > " + path},
        {"a link", "ln -s /srv/target " + path},
        {"a fifo", "mkfifo " + path},
    };
    for (const auto& row : rows) {
        sim::shell(row.plant);
        EXPECT_THAT(record.read(), IsEmpty()) << row.name;
        EXPECT_FALSE(record.exists()) << row.name;
        // If a row fails, its leftover would make the ln or mkfifo of a later row fail too.
        sim::shell("rm -f " + path);
    }
    EXPECT_EQ(sim::readFile("/srv/target"), "Staged\nkeep\n");
}

} // namespace
