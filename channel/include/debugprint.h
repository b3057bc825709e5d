#pragma once

// The channel library's debug log, off until a program calls _DebugPrintInitialize. With the application
// id ID, the environment variable IDDEBUGLOG names the file ("none" for no log) and IDDEBUGLEVEL the
// highest severity written (a number, or E, W, T, I or S).

#include <cstdarg>
#include <cstddef>

/// The low 4 bits of a level; bits 8 to 13 are its category, which is 0 for this library.
enum DebugSeverity : int {
    DebugError = 2,
    DebugWarning = 4,
    DebugTrace = 6,
    DebugInfo = 8,
    DebugDetail = 10,
};

inline constexpr int DebugAllCategories = -1;

extern "C" {

/// A null argument keeps its default.
void _DebugPrintInitialize(const char* appId, const char* defaultLogFileName, const char* heading);
void _DebugPrintTerminate();
bool _DebugPrintEnabled(int level);
/// Returns the category's former level, 0 for DebugAllCategories.
int _DebugPrintSetMaxLevel(int categoryLevel, int level);
void _DebugPrintDisableDebuggerOutput();

/// These write whenever the log is on; the caller asks _DebugPrintEnabled and ends the line.
void _DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void _DebugPrintV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
void _DebugPrintHexDump(const void* data, std::size_t length);
}
