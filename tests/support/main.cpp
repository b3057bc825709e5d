#include <gmock/gmock.h>

#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);

    // The tests write to Qarn's fixed paths as root, which must never be those of a real machine.
    if (!GTEST_FLAG_GET(list_tests) && !std::filesystem::exists("/sim/run/boot-time")) {
        std::cerr << "These tests run only in the simulated server. Use scripts/test, ctest, or\n"
                  << "  scripts/sim " << argv[0] << " --gtest_filter=SUITE.CASE\n";
        return 1;
    }
    return RUN_ALL_TESTS();
}
