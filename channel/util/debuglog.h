#pragma once

// One line of the debug log a macro. The arguments are not evaluated while the log is off.

#include "debugprint.h"

#define DEBUG_LINE(level, format, ...)                                                                       \
    do {                                                                                                     \
        if (_DebugPrintEnabled(level))                                                                       \
            _DebugPrint(format "\n", ##__VA_ARGS__);                                                         \
    } while (false)

#define DEBUG_ERROR(...) DEBUG_LINE(DebugError, __VA_ARGS__)
#define DEBUG_WARNING(...) DEBUG_LINE(DebugWarning, __VA_ARGS__)
#define DEBUG_TRACE(...) DEBUG_LINE(DebugTrace, __VA_ARGS__)
#define DEBUG_INFO(...) DEBUG_LINE(DebugInfo, __VA_ARGS__)
#define DEBUG_DETAIL(...) DEBUG_LINE(DebugDetail, __VA_ARGS__)

namespace zqvsrv {

/// Stands in the log where a secret would.
inline constexpr char MaskedSecret[] = "<********>";

} // namespace zqvsrv
