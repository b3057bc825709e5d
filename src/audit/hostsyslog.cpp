#include "hostsyslog.h"

#include <syslog.h>

void HostSyslog::open()
{
    ::openlog("auditLog", LOG_PID | LOG_CONS | LOG_NDELAY, LOG_LOCAL1);
}

void HostSyslog::write(const QString& line)
{
    ::syslog(LOG_INFO, "%s", qUtf8Printable(line));
}

void HostSyslog::close()
{
    ::closelog();
}
