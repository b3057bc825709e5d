#pragma once

// Reading what the status command prints.

#include "sim.h"

#include <gtest/gtest.h>

namespace sim {

inline const std::string NoSuchLine = "(no such line)";

/// What a command that must succeed prints.
inline std::string statusReport(const std::string& line = "qarn -status")
{
    const Result result = run(line);
    EXPECT_EQ(result.status, 0) << result;
    return result.out;
}

inline std::string withoutTrailingBlanks(const std::string& text)
{
    std::string trimmed;
    for (const std::string& line : lines(text))
        trimmed += line.substr(0, line.find_last_not_of(' ') + 1) + '\n';
    return trimmed;
}

/// The value of the first line with that label, or NoSuchLine.
inline std::string reportValue(const std::string& report, const std::string& label)
{
    const std::string start = label + std::string(40 - label.size(), '.') + ": ";
    for (const std::string& line : lines(report)) {
        if (line.rfind(start, 0) != 0)
            continue;
        const std::string value = line.substr(start.size());
        return value.substr(0, value.find_last_not_of(' ') + 1);
    }
    return NoSuchLine;
}

/// All that follows the status lines, without trailing blanks.
inline std::string inventoryBlock(const std::string& report)
{
    return withoutTrailingBlanks(report.substr(report.find('\n', report.find("Wexo Security Mode")) + 1));
}

} // namespace sim
