#include "hostsyslog.h"

#include "textutil.h"

#include <syslog.h>

void HostSyslog::open()
{
    ::openlog("auditLog", LOG_PID | LOG_CONS | LOG_NDELAY, LOG_LOCAL1);
}

// One record is one line, or a name from outside could add lines of its own making.
void HostSyslog::write(const QString& line)
{
    const QString oneLine = printableText(QString(line).replace('\n', ' '), LineBreaks::Replace);
    ::syslog(LOG_INFO, "%s", qUtf8Printable(oneLine));
}

void HostSyslog::close()
{
    ::closelog();
}
