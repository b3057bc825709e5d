#pragma once

#include <QString>

/// The rules for the values of settings, shared by the set command, the configuration import and
/// the checks of the namespaces. Words are compared without regard to case.
namespace ValueRules {

struct Range
{
    int min;
    int max;

    constexpr bool contains(long long value) const { return value >= min && value <= max; }
};

inline constexpr Range PollingIntervalMinutes{2, 1440};
inline constexpr Range RebootDelaySeconds{60, 3600};
inline constexpr Range StageRetries{0, 10};
inline constexpr int MaxRebootMessageLength = 256;

/// Always, Never, IfNeeded, Yes or No.
bool isRebootAction(const QString& value);
/// An http or https URI that ends in ".iso", in any case.
bool isImageUri(const QString& value);

/// The URI with its login masked whatever its scheme, as a refused one may have any.
QString maskedUri(QString uri);

/// Logs why a value is refused, and prints it too unless `quiet` is set.
void reportRefusal(const QString& message, bool quiet);

// Each check tells whether the value is acceptable, and reports its own refusal.

/// OnDemand, AutoStage, AutoDeploy or AutoDeployReboot.
bool checkMode(const QString& value, bool quiet);
/// Anything but the empty text.
bool checkStagingDirectory(const QString& value, bool quiet);
/// At most MaxRebootMessageLength characters.
bool checkRebootMessage(const QString& value, bool quiet);
/// "None", or an http or https URI that ends in ".iso".
bool checkBaselineUri(const QString& value, bool quiet);

} // namespace ValueRules
