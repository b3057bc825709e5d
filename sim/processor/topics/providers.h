#pragma once

#include "redfishservice.h"

namespace wexosim {

inline const std::string ProvidersUri = ServiceRootUri + "Providers/";

} // namespace wexosim
