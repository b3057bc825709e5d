#pragma once

#include <QString>

#include <functional>
#include <optional>

/// Runs the action and logs whatever it throws. Gives the error's text; nothing when it threw none.
std::optional<QString> runGuarded(const std::function<void()>& action);
