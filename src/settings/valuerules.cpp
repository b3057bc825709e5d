#include "valuerules.h"
#include "constants.h"
#include "global.h"
#include "logger.h"
#include "membervalues.h"
#include "textutil.h"

#include <QRegularExpression>

namespace ValueRules {
namespace {

bool verdict(bool acceptable, const QString& refusal, bool quiet)
{
    if (!acceptable)
        reportRefusal(refusal, quiet);
    return acceptable;
}

} // namespace

bool isImageUri(const QString& value)
{
    const QString uri = value.toLower();
    return (uri.startsWith("http://") || uri.startsWith("https://")) && uri.endsWith(".iso");
}

bool isRebootAction(const QString& value)
{
    using namespace RebootAction;
    return isOneOfIgnoreCase(value, {Always, Never, Yes, No, IfNeeded});
}

QString maskedUri(QString uri)
{
    static const QRegularExpression login("^([a-z][a-z0-9+.-]*://)[^/?#]*@",
                                          QRegularExpression::CaseInsensitiveOption);
    CGlobal::maskUsernameAndPassword(uri);
    return uri.replace(login, "\\1" + REPLACINGSTRING);
}

void reportRefusal(const QString& message, bool quiet)
{
    if (!quiet)
        CGlobal::printOnConsole(message, /*newline=*/true);
    LOG_INFO(message);
}

bool checkMode(const QString& value, bool quiet)
{
    using namespace ServiceMode;
    return verdict(
        isOneOfIgnoreCase(value, {OnDemand, AutoStage, AutoDeploy, AutoDeployReboot}),
        "Invalid options: Supported values are OnDemand, AutoStage, AutoDeploy or AutoDeployReboot", quiet);
}

bool checkStagingDirectory(const QString& value, bool quiet)
{
    return verdict(!value.isEmpty(), "Invalid options: Staging directory path cannot be empty", quiet);
}

bool checkRebootMessage(const QString& value, bool quiet)
{
    return verdict(value.size() <= MaxRebootMessageLength,
                   QString("Invalid options: Maximum allowed length for rebootmessage is %1 characters")
                       .arg(MaxRebootMessageLength),
                   quiet);
}

bool checkBaselineUri(const QString& value, bool quiet)
{
    return verdict(equalsIgnoreCase(value, NO_BASELINE) || isImageUri(value),
                   "Invalid options: Baselineuri value must start with http/https and end with .iso", quiet);
}

} // namespace ValueRules
