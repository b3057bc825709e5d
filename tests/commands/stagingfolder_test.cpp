#include "productlog.h"
#include "stagingfolder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace testing;

namespace {

using StagingFolder = LoggingTest;

/// Lets the process open one descriptor more than it holds now, for as long as it lives.
class OneMoreDescriptor
{
public:
    OneMoreDescriptor()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(lowestFree);
        rlimit limit = m_saved;
        limit.rlim_cur = static_cast<rlim_t>(lowestFree + 1);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~OneMoreDescriptor() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    OneMoreDescriptor(const OneMoreDescriptor&) = delete;
    OneMoreDescriptor& operator=(const OneMoreDescriptor&) = delete;

private:
    rlimit m_saved = {};
};

// With the folder open and no descriptor left to list it, nothing can be removed, and the folder must not
// pass for emptied.
TEST_F(StagingFolder, AFolderThatCannotBeListedIsNeitherEmptiedNorAdopted)
{
    QString problem;
    ASSERT_TRUE(CStagingFolder::provide("/srv/staging", /*withParents=*/false,
                                        CStagingFolder::Adoption::AdoptEmpty, problem))
        << problem.toStdString();
    sim::shell("touch /srv/staging/package.zip && mkdir /srv/other && touch /srv/other/kept");

    QString left;
    bool emptied = true;
    CStagingFolder folder("/srv/staging", CStagingFolder::Adoption::OwnOnly);
    ASSERT_TRUE(folder.isOwn()) << folder.refusal().toStdString();
    {
        const OneMoreDescriptor limit;
        const int lastDescriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
        emptied = folder.empty(left);
        close(lastDescriptor);
    }
    EXPECT_FALSE(emptied);
    EXPECT_THAT(left.toStdString(), StartsWith("/srv/staging: "));
    EXPECT_TRUE(sim::exists("/srv/staging/package.zip"));

    bool adopted = true;
    {
        const OneMoreDescriptor limit;
        const CStagingFolder folder("/srv/other", CStagingFolder::Adoption::AdoptEmpty);
        adopted = folder.isOwn();
    }
    EXPECT_FALSE(adopted);
    EXPECT_EQ(sim::shell("ls -A /srv/other"), "kept");
}

} // namespace
