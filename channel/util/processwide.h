#pragma once

namespace zqvsrv {

/// The process's one T. It is never destroyed, because users of the library release it from the
/// destructors of their own statics, in an order that nobody controls.
template <typename T>
T& ProcessWide()
{
    static T* const instance = new T;
    return *instance;
}

} // namespace zqvsrv
