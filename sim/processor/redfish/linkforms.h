#pragma once

#include "http.h"

#include <string>

namespace wexosim {

/// How the service spells a reference; the standard allows each.
enum class LinkForm {
    Path,        ///< "/redfish/v1/Managers/1/"
    NetworkPath, ///< "//127.0.0.1/redfish/v1/Managers/1/"
    Url,         ///< "https://127.0.0.1/redfish/v1/Managers/1/"
    Relative,    ///< relative to the request, with dot segments and a fragment, or a query alone
};

/// Spells every link of the answer to a request of `requestUri` in that form: each "@odata.id", each
/// "...@odata.nextLink", the targets of actions, a task monitor and the Location header.
void spellLinks(Response& response, const std::string& requestUri, LinkForm form);

} // namespace wexosim
