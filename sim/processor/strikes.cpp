#include "strikes.h"

namespace wexosim {

void Strikes::add(const std::string& description, int count, Matcher matches, std::function<void()> fault)
{
    m_pending.push_back({description, count, std::move(matches), std::move(fault)});
}

void Strikes::check(const std::string& method, const std::string& uri)
{
    for (auto strike = m_pending.begin(); strike != m_pending.end(); ++strike) {
        if (strike->matches(method, uri) && --strike->requestsLeft == 0) {
            const std::function<void()> fault = strike->fault;
            m_pending.erase(strike);
            return fault();
        }
    }
}

std::string Strikes::describePending() const
{
    std::string text;
    for (const Strike& strike : m_pending)
        text += strike.description + '\n';
    return text;
}

} // namespace wexosim
