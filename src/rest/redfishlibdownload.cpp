// Downloads from Wexo's repository and the security-state query, which use channels of their own beside
// the client's.

#include "redfishlib.h"

#include "logger.h"
#include "qolt.h"
#include "qoltcredentials.h"
#include "redfishtransport.h"
#include "retrypolicy.h"
#include "textutil.h"
#include "wexo.h"

#include <cstring>

namespace {

/// As long as the one reset and verify that a request gets.
constexpr int ResetLimitSeconds = 60;

QString describeTransferFailure(int result, int channelStatus)
{
    if (result == Wexo::WrongSize)
        return "it ended short of its size, or went on past it";
    if (result == Wexo::DamagedReply)
        return "a reply arrived damaged";
    return std::strerror(channelStatus);
}

/// 0 when all of the file arrived, else 1, Wexo::WrongSize or Wexo::DamagedReply; the channel's status
/// tells why.
int transferFile(QOLT::Channel& channel, const QString& fileName, const QString& localPath,
                 std::optional<qint64> expectedSize)
{
    const QByteArray name = fileName.toUtf8();
    const QByteArray path = localPath.toUtf8();
    if (!expectedSize || *expectedSize < 0)
        return Wexo::GetFileFromRepo(&channel, name.constData(), path.constData());
    const int result = Wexo::GetFileFromRepo(&channel, name.constData(), path.constData(),
                                             static_cast<std::uint64_t>(*expectedSize));
    if (result == Wexo::WrongSize)
        LOG_ERROR(QString("Wexo's repository sent %1 with another size than the %2 bytes of its record")
                      .arg(oneLine(fileName), QString::number(*expectedSize)));
    return result;
}

} // namespace

DownloadResult CRedfishLib::download(const QString& fileName, const QString& localPath,
                                     std::optional<qint64> expectedSize)
{
    if (sendsNothing(undownloadedFile(fileName)))
        return DownloadResult::NotDelivered;
    // A channel of the download's own, so that its status tells why a transfer failed.
    QOLT::Channel channel(ChannelPurposeDefault);
    if (channel.LastStatus() != 0) {
        noteChannelFailure(redfish::ChannelStatusToError(channel.LastStatus()));
        return DownloadResult::NotDelivered;
    }
    int lastResult = 0;
    const auto transfer = [&] {
        lastResult = transferFile(channel, fileName, localPath, expectedSize);
        return lastResult == 0 ? RetCode::Ok : RetCode::Failed;
    };
    const auto prepareRepetition = [&] { return prepareSecondTransfer(channel, fileName, lastResult); };
    if (retryRequest(Retry::Download, transfer, prepareRepetition) == RetCode::Ok)
        return DownloadResult::Done;
    // A failed reset and verify has been noted already; a denial after a sound one says nothing of the
    // channel.
    const int status = channel.LastStatus();
    if (status == ENODEV || QoltWasLoginRefused())
        noteChannelFailure(redfish::ChannelStatusToError(status));
    // A reply that did not arrive sound says nothing of the file; Wexo's answer that it has none does, and
    // so does a size that differs from the record's twice.
    return status != 0 && lastResult != Wexo::WrongSize ? DownloadResult::NotDelivered
                                                        : DownloadResult::Refused;
}

bool CRedfishLib::prepareSecondTransfer(QOLT::Channel& channel, const QString& fileName, int failedResult)
{
    // A processor that answered the command with a failure may well serve the file a second time.
    if (channel.LastStatus() == 0 && failedResult != Wexo::WrongSize)
        return true;
    return resetForSecondTry(
        channel, QString("The download of %1 failed (%2)")
                     .arg(oneLine(fileName), describeTransferFailure(failedResult, channel.LastStatus())));
}

bool CRedfishLib::resetForSecondTry(QOLT::Channel& channel, const QString& failure)
{
    // A missing driver or a refused login would only repeat itself. Any other failure, a denial included,
    // is left to the reset and verify to judge: a channel that cannot be secured fails it at once.
    const int status = channel.LastStatus();
    if (status == ENODEV || QoltWasLoginRefused())
        return false;
    LOG_INFO(QString("%1; resetting its channel").arg(failure));
    const int reset = QoltResetAndVerify(channel.Handle(), ResetLimitSeconds);
    channel.SetLastStatus(reset);
    if (reset == 0)
        return true;
    noteChannelFailure(redfish::ChannelStatusToError(reset));
    return false;
}

int CRedfishLib::securityState()
{
    if (sendsNothing(UnaskedSecurityState))
        return 0;
    // The query opens a channel of its own, which logs in as every channel does, and is mended as a
    // download's channel is: one bad reply while it is secured breaks only that channel. What keeps it
    // from working after that keeps the requests' channel from it too, so the rest of the run learns of it
    // here.
    QOLT::Channel channel(ChannelPurposeDefault);
    int state = 0;
    const auto ask = [&] {
        state = channel.LastStatus() == 0 ? Wexo::GetSecurityState(&channel) : 0;
        return state != 0 ? RetCode::Ok : RetCode::Failed;
    };
    const auto prepareRepetition = [&] {
        return channel.LastStatus() != 0
               && resetForSecondTry(channel, QString("The query of the security state failed (%1)")
                                                 .arg(std::strerror(channel.LastStatus())));
    };
    retryRequest(Retry::ChannelQuery, ask, prepareRepetition);
    if (state == 0 && channel.LastStatus() != 0)
        noteChannelFailure(redfish::ChannelStatusToError(channel.LastStatus()));
    return state;
}
