#include "security.h"

#include "util.h"

namespace wexosim {

bool Security::accepts(const std::string& user, const std::string& password)
{
    const bool isAccepted = m_account == std::pair(user, password);
    m_refusedLogins += isAccepted ? 0 : 1;
    return isAccepted;
}

void Security::setState(const std::string& number)
{
    m_state = parseNumber(number, OpenState, EcdheState);
}

void Security::setAccount(const std::string& userAndPassword)
{
    const size_t colon = userAndPassword.find(':');
    if (colon == 0 || colon == std::string::npos)
        throw std::invalid_argument("a login is USER:PASSWORD");
    m_account.emplace(userAndPassword.substr(0, colon), userAndPassword.substr(colon + 1));
}

void Security::changePassword()
{
    if (m_account)
        m_account->second += "-changed";
}

} // namespace wexosim
