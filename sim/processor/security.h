#pragma once

#include <optional>
#include <string>

namespace wexosim {

/// Whom the processor lets in, on its channels and in its Redfish service alike.
class Security
{
public:
    int state() const { return m_state; }
    bool needsLogin() const { return m_state > OpenState; }
    bool needsEcdhe() const { return m_state == EcdheState; }
    /// A login attempt, on a channel or in the Redfish service; each refusal is counted.
    bool accepts(const std::string& user, const std::string& password);
    int refusedLogins() const { return m_refusedLogins; }
    /// A garbled certificate makes every key agreement fail on the host's side, before any login.
    bool isCertificateGarbled() const { return m_isCertificateGarbled; }
    void garbleCertificate(bool garbled) { m_isCertificateGarbled = garbled; }
    /// A processor that will not secure any channel answers the key agreement with a failed status.
    bool refusesKeyAgreements() const { return m_refusesKeyAgreements; }
    void refuseKeyAgreements(bool refuses) { m_refusesKeyAgreements = refuses; }

    /// Both take the text of a command line, and throw when it is not valid.
    void setState(const std::string& number);
    void setAccount(const std::string& userAndPassword);
    /// The account keeps its user and gets a password that the host does not know.
    void changePassword();

private:
    static constexpr int OpenState = 3;
    static constexpr int EcdheState = 6;

    int m_state = OpenState;
    std::optional<std::pair<std::string, std::string>> m_account;
    int m_refusedLogins = 0;
    bool m_isCertificateGarbled = false;
    bool m_refusesKeyAgreements = false;
};

} // namespace wexosim
