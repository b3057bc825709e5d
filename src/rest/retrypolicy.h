#pragma once

#include <chrono>
#include <functional>

/// How Qarn asks Wexo again after a failed request: a processor refuses requests for a moment while it
/// is busy or restarts. A single request is asked again by CRedfishLib, as a busy Wexo asks; whatever
/// repeats more than one request goes through retryRequest() with one of the policies below, so that none
/// of them waits once Wexo is away or has refused the login.
struct RetryPolicy
{
    /// What is repeated, for the log.
    const char* name;
    /// In all, the first one included.
    int attempts;
    std::chrono::seconds pause;
};

namespace Retry {
using std::chrono::seconds;
/// A write of a state or a result, which may take several requests.
inline constexpr RetryPolicy Write{"Writing to Wexo", 3, seconds(5)};
/// Virtual media that Qarn inserted; the processor ejects an image that is no longer there without
/// complaint, so asking again is harmless.
inline constexpr RetryPolicy Eject{"Ejecting the image from Wexo Virtual Media", 3, seconds(15)};
/// The insert of the appliance's floppy image; a busy drive may be free a minute later. The baseline's
/// insert takes its count and pause from the settings.
inline constexpr RetryPolicy FloppyMount{"Mounting the floppy image", 3, seconds(60)};
/// A download, which does not outlive a restart of the processor: repeated once its channel has been
/// reset and verified.
inline constexpr RetryPolicy Download{"A download from Wexo's repository", 2, seconds(0)};
/// The query of the security state, on a channel of its own: repeated once its channel has been reset
/// and verified, as a download is.
inline constexpr RetryPolicy ChannelQuery{"The query of the security state", 2, seconds(0)};
} // namespace Retry

/// Whether this run has given Wexo up: it refused the login, could not be reached even after its channel
/// was reset and verified, or answers but cannot be used. Nothing more is asked of it then, and no retry
/// waits. The channel library holds that memory, for every road to Wexo; CRedfishLib::retry() forgets it.
bool isWexoAway();
/// Whether a log line that only repeats that Wexo is away is worth writing now: once a cause, and again
/// once the cause changes or Wexo has answered; always while Wexo is not away. `line` names the line.
bool isNewWhileWexoAway(const char* line);

/// Whether the last request failed on an answer (a server error, a busy Wexo) that CRedfishLib had already
/// asked again as often as that answer allows. Only that layer decides how often an answer is asked.
bool wasAnswerAlreadyRepeated();

/// Safe in a signal handler: from now on the process waits for a Wexo that does not answer no longer than
/// one try, and repeats no request. Qarn stops so when it has been asked to end.
void stopWaitingForWexo();
/// Whether the process has been asked to end, by stopWaitingForWexo().
bool isAskedToEnd();

/// Runs attempt until it returns RetCode::Ok, the policy's attempts are spent, Wexo is away, or the
/// failure is an answer that was already asked again. Before each repetition beforeRepeat, when given,
/// runs before the pause, and ends the retries when it returns false. A signal cuts the pause short.
/// Returns the result of the last attempt.
int retryRequest(const RetryPolicy& policy, const std::function<int()>& attempt,
                 const std::function<bool()>& beforeRepeat = {});
