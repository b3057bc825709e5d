// Which update manager this is, and whether it is recent enough.

#include "zqvbreloadapter.h"

#include "global.h"
#include "naxointerface.h"
#include "systemgeneration.h"
#include "textutil.h"
#include "zqvbreloprivate.h"

#include <algorithm>
#include <utility>

using namespace BreloPrivate;

namespace {

using Version = std::pair<int, int>;

constexpr Version OldestAccepted{7, 4};
constexpr Version FirstWithCredentials{8, 1};
constexpr Version Version820{8, 2};
constexpr int VersionQueryTimeoutMs = inMilliseconds(5min);
const QString ProductionState = "Production";

/// A part that is missing or no number counts as 0.
Version parseVersion(const QString& text)
{
    const QStringList parts = text.split('.');
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}

/// The update manager prints its name and then its version.
QString versionTextOf(const QString& output)
{
    const int nameStart = std::max(output.indexOf(ZQVBRELO_DESC, 0, Qt::CaseInsensitive), 0);
    return output.mid(nameStart + ZQVBRELO_DESC.size()).trimmed();
}

} // namespace

int CZQVBRELOAdapter::checkZQVBRELOVersion()
{
    QByteArray output;
    if (!CGlobal::runProcess(programDirectory(), programPath(), {ZQVBRELO_VERSION}, output,
                             VersionQueryTimeoutMs))
        return m_debranded ? RetCode::BRELOExecutionError : RetCode::ZQVBRELOExecutionError;

    const QString version = versionTextOf(QString::fromUtf8(output));
    LOG_INFO(QString("BRELO version : %1").arg(oneLine(version)));
    if (version.contains('.'))
        m_zqvbreloVersion = version.section('.', 0, 1);

    if (parseVersion(version) < OldestAccepted)
        return RetCode::ZQVBRELOVersionMismatch;
    if (isYrk10orHigher() && !checkZQVBRELOVersionForHighSecurityMode())
        return RetCode::BRELOVersionMismatchInHighSecurityMode;
    return RetCode::Ok;
}

bool CZQVBRELOAdapter::checkZQVBRELOVersionForHighSecurityMode()
{
    // A processor that does not tell its state must not block an update on that account.
    QString state;
    return m_naxoAdapter.getSecurityStatus(state) != RetCode::Ok || equalsIgnoreCase(state, ProductionState)
           || takesCredentials();
}

bool CZQVBRELOAdapter::takesCredentials() const
{
    return parseVersion(m_zqvbreloVersion) >= FirstWithCredentials;
}

bool CZQVBRELOAdapter::isBRELODebranded(const QString& directory)
{
    QStringList versions;
    return CGlobal::readBRELOVersion(directory, versions) == RetCode::BRELODebrandedVersion;
}

bool CZQVBRELOAdapter::isBRELO820OrHigher(const QString& version)
{
    return parseVersion(version) >= Version820;
}
