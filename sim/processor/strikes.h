#pragma once

#include <functional>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>

namespace wexosim {

/// Ends the handling of a packet, which then gets no reply.
struct Interruption : std::runtime_error
{
    enum Kind {
        KillSender,
        RestartProcessor,
        /// Away for good: no channel can be opened.
        StopProcessor,
        /// Channels open, and nothing is answered any more.
        SilenceProcessor,
        /// Restarts, and refuses as many opens as `count` says.
        BlinkProcessor,
        /// Restarts with the account's password changed, so that every later login is refused.
        ChangePassword,
        /// Sends no reply to this one request, and serves the next ones as before.
        LoseReply,
    };

    explicit Interruption(Kind kind, int count = 0)
        : std::runtime_error("interrupted by simctl strike"), kind(kind), count(count)
    {
    }

    Kind kind;
    int count;
};

/// Ends a chunk of a download with no data, as if the file ended there.
struct EmptyChunk
{
};

/// Faults that fall once, at a chosen request of the host, so that a test needs no timing.
class Strikes
{
public:
    /// The method under which a packet of a download counts as a request, with the file's name as its URI.
    static constexpr char ChunkMethod[] = "CHUNK";
    /// The same for a key agreement, with an empty URI, so that a strike of every request ("*" and ".")
    /// leaves the key agreements out.
    static constexpr char KeyAgreementMethod[] = "KEY";
    /// The same for the other two steps that secure a channel: the request for the certificate, and the
    /// channel's login.
    static constexpr char CertificateMethod[] = "CERT";
    static constexpr char LoginMethod[] = "LOGIN";

    using Matcher = std::function<bool(const std::string& method, const std::string& uri)>;

    /// `fault` runs, and throws, in place of the `count`th request from now on that matches.
    void add(const std::string& description, int count, Matcher matches, std::function<void()> fault);

    /// Called before each request is served.
    void check(const std::string& method, const std::string& uri);

    /// A line for each that has not fallen yet.
    std::string describePending() const;

    /// The reply to the request at hand reaches the host with one byte changed.
    void damageReply() { m_damagesReply = true; }
    bool takeDamage() { return std::exchange(m_damagesReply, false); }

    /// The request at hand is served, and its sender killed before the reply reaches it: the host dies
    /// after Wexo has taken its request.
    void killAfterServing() { m_killsAfterServing = true; }
    bool takeKillAfterServing() { return std::exchange(m_killsAfterServing, false); }

private:
    struct Strike
    {
        std::string description;
        int requestsLeft;
        Matcher matches;
        std::function<void()> fault;
    };

    std::list<Strike> m_pending;
    bool m_damagesReply = false;
    bool m_killsAfterServing = false;
};

} // namespace wexosim
