#include "vorb.h"

#include "statusreply.h"
#include "zqvsrvtext.h"

using namespace QOLT;

namespace VORB {

namespace {

constexpr int ResetLimitSeconds = 60;

namespace Date {
constexpr int DayShift = 1;
constexpr int DayMask = 0x1F;
constexpr int MonthShift = 6;
constexpr int MonthMask = 0x0F;
constexpr int YearShift = 10;
constexpr int YearMask = 0x3F;
constexpr int FirstYear = 1990;
} // namespace Date

namespace Flash {
constexpr std::size_t SubCommandOffset = 8;
constexpr std::uint32_t QueryPassString = 4;
constexpr std::size_t PassStringOffset = 66;
} // namespace Flash

namespace Transfer {
constexpr std::size_t SubCommandOffset = 8;
constexpr std::uint32_t ReadRepositoryFile = 7;
constexpr std::size_t PositionOffset = 16;
constexpr std::size_t FileNameOffset = 24;
constexpr std::size_t FileNameSize = 128;
constexpr std::size_t ChunkLengthOffset = 24;
constexpr std::size_t ChunkOffset = 40;
} // namespace Transfer

/// A refusal or a missing driver would only repeat itself on a fresh channel.
bool MayHealByReset(int status)
{
    return status != 0 && status != ENOEXEC && status != EACCES && status != ENODEV;
}

} // namespace

int DATE::Day() const
{
    return static_cast<int>(packed >> Date::DayShift) & Date::DayMask;
}

int DATE::Month() const
{
    return static_cast<int>(packed >> Date::MonthShift) & Date::MonthMask;
}

int DATE::Year() const
{
    return (static_cast<int>(packed >> Date::YearShift) & Date::YearMask) + Date::FirstYear;
}

void COMMAND::CheckResponseForError()
{
    if (!m_checkResponse)
        return;
    if (!m_responsePacket->HoldsU32(StatusOffset)) {
        Fail(EPROTO);
        return;
    }
    m_commandStatus = m_responsePacket->U32(StatusOffset);
    if (m_commandStatus == 0 && !m_responsePacket->Holds(0, m_minResponseLength))
        Fail(EPROTO);
}

bool COMMAND::ExecuteCommand(Channel* channel, int timeoutMs)
{
    if (channel == nullptr || m_requestPacket == nullptr || m_responsePacket == nullptr || timeoutMs < 0)
        return Fail(EINVAL);
    if (channel->Handle() == nullptr)
        return Fail(EILSEQ);

    m_transactionStatus = Exchange(*channel, timeoutMs != 0 ? timeoutMs : m_timeoutMs);
    if (m_autoReset && MayHealByReset(m_transactionStatus)) {
        const int failure = m_transactionStatus;
        channel->SetLastStatus(QoltResetAndVerify(channel->Handle(), ResetLimitSeconds));
        if (channel->LastStatus() == 0)
            m_transactionStatus = Exchange(*channel, m_timeoutMs);
        if (m_transactionStatus == 0)
            QoltNoteRepairedFailure(failure);
    }
    if (m_transactionStatus != 0)
        return false;

    m_commandStatus = 0;
    CheckResponseForError();
    return m_transactionStatus == 0 && m_commandStatus == 0;
}

int COMMAND::Exchange(Channel& channel, int timeoutMs)
{
    Channel::UpdateSequenceNumber(m_requestPacket);
    channel.SetLastStatus(QoltPacketExchangeSpecifyTimeout(channel.Handle(), m_requestPacket->Bytes(),
                                                           m_responsePacket->Bytes(),
                                                           m_responsePacket->Capacity(), timeoutMs));
    return channel.LastStatus();
}

bool COMMAND::Fail(int status)
{
    m_transactionStatus = status;
    return false;
}

namespace CMD {

GetStatus::GetStatus(Channel* channel) : BufferedCommand(channel)
{
    m_minResponseLength = StatusReply::MinLength;
}

int GetStatus::GetGeneration() const
{
    return StatusReply::Generation(m_response);
}

int GetStatus::GetMajorVersion() const
{
    return m_response.U8(StatusReply::MajorVersionOffset);
}

int GetStatus::GetMinorVersion() const
{
    return m_response.U8(StatusReply::MinorVersionOffset);
}

std::uint32_t GetStatus::GetPackedFirmwareVersion() const
{
    return StatusReply::PackedFirmwareVersion(m_response);
}

int GetStatus::GetSecurityState() const
{
    return StatusReply::SecurityState(m_response);
}

DATE GetStatus::GetDate() const
{
    return {m_response.U32(StatusReply::DateOffset)};
}

std::string GetStatus::GetFirmwareVersionString() const
{
    const DATE date = GetDate();
    const std::string suffix =
        date.IsSet() ? WUFormatA(" (%02d/%02d/%04d)", date.Month(), date.Day(), date.Year()) : std::string();
    return WUFormatA("Wexo %d version %d.%02d%s", GetGeneration(), GetMajorVersion(), GetMinorVersion(),
                     suffix.c_str());
}

LegacyFlash::LegacyFlash(Channel* channel) : BufferedCommand(channel)
{
    m_request.PutU32(Flash::SubCommandOffset, Flash::QueryPassString);
}

std::string LegacyFlash::GetPassString() const
{
    return m_response.Text(Flash::PassStringOffset);
}

GetOEM::GetOEM(Channel* channel) : BufferedCommand(channel)
{
    m_autoReset = false;
    m_request.PutU32(Transfer::SubCommandOffset, Transfer::ReadRepositoryFile);
}

bool GetOEM::ReadChunk(const char* fileName, std::uint32_t offset)
{
    if (!Request(fileName, offset))
        return false;
    // The reply buffer ends with the largest chunk, so this also refuses a longer one.
    if (!m_response.Holds(Transfer::ChunkOffset, ChunkLength()))
        return Fail(EPROTO);
    // A file that outgrows the 32-bit offset would start over, and never end.
    return ChunkLength() <= UINT32_MAX - offset || Fail(EPROTO);
}

const std::uint8_t* GetOEM::ChunkData() const
{
    return m_response.Bytes(Transfer::ChunkOffset);
}

std::size_t GetOEM::ChunkLength() const
{
    return m_response.U32(Transfer::ChunkLengthOffset);
}

bool GetOEM::ResetTransfer()
{
    return Request("", 0);
}

bool GetOEM::Request(const char* fileName, std::uint32_t offset)
{
    m_request.PutU32(Transfer::PositionOffset, offset);
    m_request.PutText(Transfer::FileNameOffset, Transfer::FileNameSize, fileName);
    return ExecuteCommand(/*timeoutMs=*/0);
}

} // namespace CMD
} // namespace VORB
