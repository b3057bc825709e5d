#pragma once

#include <chrono>

using namespace std::chrono_literals;

// Every wait of Qarn goes through these two. Measure elapsed time with QElapsedTimer, which is monotonic.

/// Blocks for the whole duration, also when a signal arrives meanwhile.
void waitFor(std::chrono::milliseconds duration);

/// Blocks for the duration or until a signal has been handled; true when the whole time has passed.
bool waitUnlessSignalled(std::chrono::milliseconds duration);
