#pragma once

// The one memory of the process that Wexo has been given up, and why. Each try at a processor that is
// away costs a minute or more, and each login with refused credentials brings an account closer to
// being locked, so every road to Wexo asks here first: the channels' opens, resets and logins, and above
// them the Redfish requests, the downloads, the security-state query and the runs of the REST tool.
// Safe to use from several threads; not from a signal handler.

#include <string>

namespace QOLT {

enum class AwayCause {
    None,
    /// The channel could not be used even after a reset and verify, or a request found none.
    ChannelLost,
    /// Wexo turned the credentials down; no login is sent with them again.
    LoginRefused,
    /// The Redfish service answers but cannot be used: it stayed busy, ...
    Busy,
    /// ... it offers no session service, ...
    NoSessionService,
    /// ... or it refused the login for another reason than its credentials.
    LoginNotAccepted,
};

struct WexoAwayState
{
    AwayCause cause = AwayCause::None;
    /// ChannelLost: the channel's error number (qolt.h), also for a channel that a request found lost, so
    /// that the channel library's own opens fail at once too; 0 only for a note that adds a text.
    /// LoginRefused: the HTTP status of the refusal, 0 when a channel's own login was refused.
    int status = 0;
    /// What Wexo said, or how the road that gave it up describes the cause; may be empty.
    std::string text;

    bool IsAway() const { return cause != AwayCause::None; }
    bool IsServiceUnusable() const { return cause >= AwayCause::Busy; }
};

WexoAwayState WexoAway();
/// Keeps the first cause until it is forgotten, since nothing is sent after it to learn another. A refused
/// login takes the place of any other, so that the credentials are not sent again when the rest is
/// forgotten, and a lost channel that of an unusable service, so that no channel waits for it again. A
/// note of the cause already held adds its text when that had none. True when the note changed what is
/// held.
bool NoteWexoAway(AwayCause cause, int status, const std::string& text = {});
/// The next request tries Wexo again; with loginToo a refused login as well.
void ForgetWexoAway(bool loginToo);
/// Credentials registered anew are not those that Wexo refused.
void ForgetRefusedLogin();
/// Wexo answered a request: what keeps it away after this is news again.
void NoteWexoAnswered();
/// Whether a log line that, while Wexo is away, only repeats so, is worth writing: always while Wexo is not
/// away, and else the first time for each cause since Wexo last answered. `line` names the line. A
/// service meets the same cause at every interval while, say, its credentials stay refused.
bool IsNewWhileAway(const std::string& line);

} // namespace QOLT
