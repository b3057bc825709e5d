#pragma once

// Vorb commands: fixed request and reply layouts over a Qolt channel. A command holds both buffers, so
// it allocates nothing; it is used by one thread at a time.

#include "qolt.h"
#include "qoltpacket.h"

#include <cstdint>
#include <string>

namespace VORB {

/// The firmware date as the processor packs it.
struct DATE
{
    std::uint32_t packed = 0;

    bool IsSet() const { return packed != 0; }
    int Day() const;
    int Month() const;
    int Year() const;
};

class COMMAND
{
public:
    virtual ~COMMAND() = default;
    COMMAND(const COMMAND&) = delete;
    COMMAND& operator=(const COMMAND&) = delete;

    /// Takes the command status from the reply.
    virtual void CheckResponseForError();

    /// True when the exchange worked and the processor reported success. A broken channel is reset and
    /// the request repeated once, unless the command forbids that. A time-out of 0 is the command's own.
    bool ExecuteCommand(QOLT::Channel* channel, int timeoutMs);
    bool ExecuteCommand(int timeoutMs) { return ExecuteCommand(m_channel, timeoutMs); }

    /// An error number of qolt.h; EILSEQ until the command has run.
    int TransactionStatus() const { return m_transactionStatus; }
    /// The processor's status word.
    std::uint32_t CommandStatus() const { return m_commandStatus; }

protected:
    explicit COMMAND(QOLT::Channel* channel) : m_channel(channel) {}

    /// Sets the transaction status and returns false.
    bool Fail(int status);

    QOLT::Channel* m_channel;
    QOLT::PACKET* m_requestPacket = nullptr;
    QOLT::PACKET* m_responsePacket = nullptr;
    /// A successful reply shorter than this is malformed.
    std::size_t m_minResponseLength = 0;
    int m_timeoutMs = 0;
    bool m_checkResponse = true;
    bool m_autoReset = true;

private:
    int Exchange(QOLT::Channel& channel, int timeoutMs);

    int m_transactionStatus = EILSEQ;
    std::uint32_t m_commandStatus = 0;
};

/// A command together with its two buffers.
template <std::uint16_t Code, std::size_t RequestSize, std::size_t ResponseSize>
class BufferedCommand : public COMMAND
{
protected:
    explicit BufferedCommand(QOLT::Channel* channel) : COMMAND(channel)
    {
        m_requestPacket = &m_request;
        m_responsePacket = &m_response;
    }

    QOLT::PacketBuffer<RequestSize> m_request{/*sequence=*/0, Code};
    QOLT::PacketBuffer<ResponseSize> m_response;
};

namespace CMD {

/// The getters are valid after a successful execution.
class GetStatus : public BufferedCommand<QOLT::Command::Status, 8, 100>
{
public:
    explicit GetStatus(QOLT::Channel* channel = nullptr);

    int GetGeneration() const;
    int GetMajorVersion() const;
    int GetMinorVersion() const;
    std::uint32_t GetPackedFirmwareVersion() const;
    int GetSecurityState() const;
    DATE GetDate() const;
    std::string GetFirmwareVersionString() const;
};

class GetTobbleInfo : public BufferedCommand<QOLT::Command::TobbleInfo, 8, 24>
{
public:
    explicit GetTobbleInfo(QOLT::Channel* channel = nullptr) : BufferedCommand(channel) {}
};

/// Asks for the pass string.
class LegacyFlash : public BufferedCommand<QOLT::Command::LegacyFlash, 12, 189>
{
public:
    explicit LegacyFlash(QOLT::Channel* channel = nullptr);

    std::string GetPassString() const;
};

/// Transfers a file of the component repository. It never resets the channel.
class GetOEM : public BufferedCommand<QOLT::Command::Oem, 152, 2088>
{
public:
    static constexpr std::size_t MaxChunkSize = 2048;

    explicit GetOEM(QOLT::Channel* channel = nullptr);

    /// Fetches the chunk at `offset`; one shorter than MaxChunkSize is the file's last.
    bool ReadChunk(const char* fileName, std::uint32_t offset);
    const std::uint8_t* ChunkData() const;
    std::size_t ChunkLength() const;
    /// Makes the processor forget a transfer that was not finished.
    bool ResetTransfer();

private:
    bool Request(const char* fileName, std::uint32_t offset);
};

} // namespace CMD
} // namespace VORB
