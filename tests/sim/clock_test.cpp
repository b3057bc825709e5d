/*
 * Compares the simulated clocks with sim::realClock(), which keeps real time, to show that long
 * sleeps are skipped while the visible clocks still advance by their full length. Further tests
 * cover sleeps that stay real, the processor time used between skipped sleeps, and a signal that
 * interrupts one.
 */
#include "sim.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/time.h>
#include <thread>

using namespace std::chrono;

namespace {

seconds::rep bootTime()
{
    const microseconds uptime(std::stoll(sim::shell("esxcli system stats uptime get")));
    return duration_cast<seconds>(system_clock::now().time_since_epoch() - uptime).count();
}

TEST(Clock, AnHourPassesInAMomentAndTheBootTimeStays)
{
    const auto boot = bootTime();
    const auto real = sim::realClock();
    const auto steady = steady_clock::now();
    const auto wall = time(nullptr);

    for (int slice = 0; slice < 60; ++slice)
        std::this_thread::sleep_for(1min);

    EXPECT_LT(sim::realClock() - real, 1min);
    EXPECT_GE(steady_clock::now() - steady, 1h);
    EXPECT_GE(time(nullptr) - wall, 3600);
    EXPECT_GE(std::stoll(sim::shell("date +%s")) - wall, 3600);
    // Wall clock and uptime have both moved on by an hour, so their difference stays. The 5
    // seconds absorb rounding and the gap between the two readings.
    EXPECT_NEAR(bootTime(), boot, 5);
}

TEST(Clock, ToolsAndRealTimeSleepForReal)
{
    auto start = sim::realClock();
    sim::shell("sleep 0.2; python3 -c 'import time; time.sleep(0.2)'");
    EXPECT_GE(sim::realClock() - start, 400ms);

    setenv("SIM_REAL_TIME", "1", 1);
    start = sim::realClock();
    std::this_thread::sleep_for(200ms);
    EXPECT_GE(sim::realClock() - start, 200ms);
}

TEST(Clock, APollingLoopLeavesMostOfItsCoreFree)
{
    const auto real = sim::realClock();
    const auto used = clock();
    for (int step = 0; step < 50; ++step) {
        // Burns 5 ms of processor time, so 50 steps use about 250 ms and the final check needs
        // over 500 ms of real time.
        for (const auto start = clock(); clock() - start < CLOCKS_PER_SEC / 200;) {
        }
        std::this_thread::sleep_for(1min);
    }
    const duration<double> work(double(clock() - used) / CLOCKS_PER_SEC);
    EXPECT_LT(work * 2, sim::realClock() - real);
}

TEST(Clock, ASignalEndsASkippedSleep)
{
    std::signal(SIGALRM, [](int) {});
    const itimerval often{{0, 5000}, {0, 5000}};
    setitimer(ITIMER_REAL, &often, nullptr);

    timespec hour{3600, 0};
    // The same timespec takes the request and the remainder, so after the interruption it holds
    // what was left of the hour.
    EXPECT_EQ(nanosleep(&hour, &hour), -1);
    EXPECT_GT(hour.tv_sec, 3590);

    const itimerval never{};
    setitimer(ITIMER_REAL, &never, nullptr);
}

} // namespace
