/*
 * Checks the simulated host itself, mostly by running shell lines and looking at their status,
 * output and effects on files. The tests cover a clean and partly read-only file system, an
 * unprivileged guest, the answers and logs of host tools, and a reboot. Where an effect arrives
 * from another process, they poll with sim::waitUntil before they assert.
 */
#include "sim.h"
#include "simguest.h"

#include <gmock/gmock.h>

#include <csignal>

using testing::HasSubstr;

namespace {

long long uptimeSeconds()
{
    return std::stoll(sim::shell("esxcli system stats uptime get")) / 1'000'000;
}

TEST(Host, IsPrivateAndCannotChangeTheMachine)
{
    EXPECT_EQ(sim::shell("id -un"), "root");
    EXPECT_EQ(sim::shell("find /tmp /var/tmp /var/run /etc/init.d /media /root -mindepth 1"), "");
    EXPECT_EQ(sim::run("touch /opt/qarn/bin/x /etc/init.d/x /usr/local/x /vmfs/volumes/x").status, 0);
    for (const std::string folder : {"/usr/bin", "/sim/source", "/sim/build"})
        EXPECT_THAT(sim::run("touch " + folder + "/x").err, HasSubstr("Read-only")) << folder;
}

TEST(Host, HasAGuestWhoOwnsFilesAndHoldsLocksThatRootCanOnlyBreakByEndingHim)
{
    SKIP_UNLESS_GUEST();
    EXPECT_EQ(sim::shell("guest id -un"), "guest");
    sim::shell("guest sh -c 'umask 0; echo planted >/tmp/planted'");
    EXPECT_EQ(sim::shell("stat -c '%U %a' /tmp/planted /home/guest"), "guest 666\nguest 700");
    EXPECT_NE(sim::run("guest touch /root/x").status, 0);
    EXPECT_NE(sim::run("guest sh -c 'echo x >>/etc/passwd'").status, 0);

    // With -o, the lock belongs to flock alone and not to the child that it waits for.
    sim::Background holder("exec guest flock -o /tmp/held sleep 600");
    // The file appears before the lock is taken, so both are checked: flock -n ends with 1 while
    // another process holds the lock.
    ASSERT_TRUE(sim::waitUntil(
        [] { return sim::exists("/tmp/held") && sim::run("flock -n /tmp/held true").status == 1; }));
    EXPECT_EQ(sim::shell("stat -c %U /tmp/held /proc/" + std::to_string(holder.pid())), "guest\nguest");
    holder.signal(SIGKILL);
    EXPECT_EQ(holder.wait().status, 128 + SIGKILL);
    EXPECT_EQ(sim::run("flock -n /tmp/held true").status, 0);
}

TEST(Host, AnswersTheProbesAndLogsEsxcliAndSyslog)
{
    EXPECT_EQ(sim::run("lspci -p | grep '7e21.*5b17.*6d4a.*00c9'").status, 0);
    EXPECT_EQ(sim::shell("vmware -v | cut -d' ' -f3"), "7.0.3");
    EXPECT_EQ(sim::run("dmidecode -t 1 | grep 'Product Name: .*Yrk10'").status, 0);

    EXPECT_EQ(sim::run("esxcli software vib get -n wexo").status, 0);
    EXPECT_EQ(sim::run("esxcli no 'such\ncommand'").status, 1);
    // The line break inside the second command's argument is logged as a space, so each command
    // keeps to one line of the log.
    EXPECT_EQ(sim::readFile("/var/log/esxcli.log"), "software vib get -n wexo\nno such command\n");

    sim::shell("python3 -c 'import syslog; syslog.syslog(\"hello\")'");
    EXPECT_TRUE(sim::waitUntil([] { return sim::run("grep hello /var/log/syslog.log").status == 0; }));
}

TEST(Host, ARebootEndsOnlyQarnAndMovesTheBootTimeOn)
{
    // This copy of the shell runs from Qarn's own folder, which sets the agent apart from the
    // bystander, a plain sleep that has to survive the reboot.
    sim::shell("cp /bin/sh /opt/qarn/bin/agent; touch /var/run/qarnd.pid");
    // The child's number is written to another name and then moved, so /tmp/child never exists
    // half written when the wait below sees it.
    sim::Background agent("exec agent -c 'sleep 600 & echo $! >/tmp/new; mv /tmp/new /tmp/child; wait'");
    sim::Background bystander("exec sleep 600");
    ASSERT_TRUE(sim::waitUntil([] { return sim::exists("/tmp/child"); }));
    const long long before = uptimeSeconds();

    sim::simctl({"reboot"});

    EXPECT_EQ(agent.wait().status, 128 + SIGKILL);
    // Signal 0 delivers nothing and only tells whether the process exists. The child is not the
    // test's own, so its end has to be polled for.
    EXPECT_TRUE(sim::waitUntil([] { return sim::run("kill -0 $(cat /tmp/child)").status != 0; }));
    EXPECT_TRUE(bystander.isRunning());
    EXPECT_FALSE(sim::exists("/var/run/qarnd.pid"));
    EXPECT_GT(uptimeSeconds(), 0);
    // The uptime has to drop by more than a minute but stay positive: from 500 before the reboot,
    // 1 to 439 would pass.
    EXPECT_LT(uptimeSeconds(), before - 60);
}

} // namespace
