#pragma once

#include <QString>

/// The host's syslog. It has a source file to itself because its macros clash with those of logger.h.
namespace HostSyslog {
void open();
void write(const QString& line);
void close();
} // namespace HostSyslog
