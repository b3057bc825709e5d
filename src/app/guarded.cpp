#include "guarded.h"

#include "logger.h"

#include <exception>

std::optional<QString> runGuarded(const std::function<void()>& action)
{
    try {
        action();
        return std::nullopt;
    } catch (const std::exception& error) {
        LOG_ERROR(QString("Application error: %1\n").arg(error.what()));
        return error.what();
    } catch (...) {
        LOG_INFO("Unknown application error\n");
        return "Unknown application error";
    }
}
