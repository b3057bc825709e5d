#include "wexo.h"

#include "bytes.h"
#include "debuglog.h"
#include "stdiofile.h"

#include <atomic>
#include <optional>
#include <vector>

using VORB::CMD::GetOEM;
using VORB::CMD::GetStatus;

namespace Wexo {

namespace {

/// Chunks are small; collecting them saves a system call for each.
constexpr std::size_t DownloadBufferSize = 256 * 1024;

std::atomic<int> g_generation{0};

/// The caller's channel or, for null, one that lasts as long as this object.
class ChannelInUse
{
public:
    explicit ChannelInUse(QOLT::Channel* given) : m_channel(given)
    {
        if (given == nullptr) {
            m_module.emplace();
            m_channel = &m_own.emplace(ChannelPurposeDefault);
        }
    }

    QOLT::Channel* get() const { return m_channel; }

private:
    std::optional<QOLT::ModuleUse> m_module;
    std::optional<QOLT::Channel> m_own;
    QOLT::Channel* m_channel;
};

bool Run(const char* operation, QOLT::Channel* channel, VORB::COMMAND& command)
{
    if (command.ExecuteCommand(ChannelInUse(channel).get(), /*timeoutMs=*/0))
        return true;
    ReportFailure(operation, command);
    return false;
}

bool QueryFirmwareVersion(QOLT::Channel* channel, GetStatus& status)
{
    if (!Run("Wexo::GetFirmwareVersion", channel, status))
        return false;
    int unknown = 0;
    g_generation.compare_exchange_strong(unknown, status.GetGeneration());
    return true;
}

template <typename T>
void Deliver(T* output, T value)
{
    if (output != nullptr)
        *output = value;
}

/// The target of a download. It is created by the first chunk, so that a refused download destroys nothing.
class LocalFile
{
public:
    explicit LocalFile(const char* path) : m_path(zqvsrv::OrEmpty(path)) {}

    bool Append(const void* data, std::size_t length)
    {
        return ((m_file || Create()) && std::fwrite(data, 1, length, m_file.get()) == length)
               || ReportError();
    }

    bool Close() { return zqvsrv::CloseChecked(std::move(m_file)) || ReportError(); }

private:
    bool Create()
    {
        m_file.reset(std::fopen(m_path, "wbe"));
        return m_file && std::setvbuf(m_file.get(), m_buffer.data(), _IOFBF, m_buffer.size()) == 0;
    }

    bool ReportError() const
    {
        const int error = errno;
        DEBUG_ERROR("Wexo::GetFileFromRepo: Can't write %s (%d)", m_path, error);
        return false;
    }

    const char* m_path;
    std::vector<char> m_buffer = std::vector<char>(DownloadBufferSize);
    zqvsrv::StdioFile m_file; // after the buffer, which it flushes when it is destroyed
};

/// A repository may end a file early with an empty chunk, or go on sending past its end; only a size that
/// is known tells either from a sound transfer.
int Download(GetOEM& transfer, const char* fileName, const char* localPath,
             std::optional<std::uint64_t> expectedSize)
{
    LocalFile file(localPath);
    for (std::uint64_t received = 0;; received += GetOEM::MaxChunkSize) {
        if (!transfer.ReadChunk(fileName, static_cast<std::uint32_t>(received))) {
            ReportFailure("Wexo::GetFileFromRepo", transfer);
            return 1;
        }
        const std::size_t length = transfer.ChunkLength();
        if (expectedSize && received + length > *expectedSize) {
            DEBUG_ERROR("Wexo::GetFileFromRepo: %s goes on past its %llu bytes", zqvsrv::OrEmpty(fileName),
                        static_cast<unsigned long long>(*expectedSize));
            return WrongSize;
        }
        if (!file.Append(transfer.ChunkData(), length))
            return 1;
        if (length == GetOEM::MaxChunkSize)
            continue;
        if (!file.Close())
            return 1;
        if (expectedSize && received + length != *expectedSize) {
            DEBUG_ERROR("Wexo::GetFileFromRepo: %s ends after %llu of its %llu bytes",
                        zqvsrv::OrEmpty(fileName), static_cast<unsigned long long>(received + length),
                        static_cast<unsigned long long>(*expectedSize));
            return WrongSize;
        }
        return 0;
    }
}

int Transfer(QOLT::Channel* channel, const char* fileName, const char* localPath,
             std::optional<std::uint64_t> expectedSize)
{
    const ChannelInUse inUse(channel);
    GetOEM transfer(inUse.get());
    const int result = Download(transfer, fileName, localPath, expectedSize);
    if (result == 0)
        return 0;
    // The channel's status tells the caller why the download failed, not how abandoning it went.
    const int status = inUse.get()->LastStatus();
    const bool isDamaged = status != 0 && QoltWasReplyDamaged(inUse.get()->Handle()) == 1;
    if (!transfer.ResetTransfer())
        DEBUG_ERROR("Wexo::GetFileFromRepo: Reseting the file transfer request failed");
    inUse.get()->SetLastStatus(status);
    return isDamaged ? DamagedReply : result;
}

} // namespace

bool GetFirmwareVersion(QOLT::Channel* channel, int* major, int* minor, int* generation, VORB::DATE* date)
{
    GetStatus status;
    if (!QueryFirmwareVersion(channel, status))
        return false;
    Deliver(major, status.GetMajorVersion());
    Deliver(minor, status.GetMinorVersion());
    Deliver(generation, status.GetGeneration());
    Deliver(date, status.GetDate());
    return true;
}

bool GetFirmwareVersion(QOLT::Channel* channel, zqvsrv::FwVersion* version)
{
    VORB::DATE date;
    if (version == nullptr
        || !GetFirmwareVersion(channel, &version->major, &version->minor, &version->generation, &date))
        return false;
    version->year = date.Year();
    version->month = date.Month();
    version->day = date.Day();
    return true;
}

std::uint32_t GetPackedFirmwareVersion(QOLT::Channel* channel)
{
    GetStatus status;
    return QueryFirmwareVersion(channel, status) ? status.GetPackedFirmwareVersion() : 0;
}

int GetGeneration(QOLT::Channel* channel)
{
    if (GetStatus status; g_generation == 0)
        QueryFirmwareVersion(channel, status);
    return g_generation;
}

int GetSecurityState(QOLT::Channel* channel)
{
    GetStatus status;
    return Run("Wexo::GetSecurityState", channel, status) ? status.GetSecurityState() : 0;
}

std::string GetFirmwareVersionString(QOLT::Channel* channel)
{
    GetStatus status;
    return Run("Wexo::GetFirmwareVersionString", channel, status) ? status.GetFirmwareVersionString() : "";
}

std::string GetPassString(QOLT::Channel* channel)
{
    VORB::CMD::LegacyFlash flash;
    return Run("Wexo::GetPassString", channel, flash) ? flash.GetPassString() : "";
}

int GetFileFromRepo(QOLT::Channel* channel, const char* fileName, const char* localPath)
{
    return Transfer(channel, fileName, localPath, std::nullopt) == 0 ? 0 : 1;
}

int GetFileFromRepo(QOLT::Channel* channel, const char* fileName, const char* localPath,
                    std::uint64_t expectedSize)
{
    return Transfer(channel, fileName, localPath, expectedSize);
}

void ReportFailure(const char* operation, const VORB::COMMAND& command)
{
    const bool refused = command.TransactionStatus() == 0 && command.CommandStatus() != 0;
    const unsigned long status = refused ? command.CommandStatus() : command.TransactionStatus();
    DEBUG_ERROR("%s: %s failed (%lu)", operation, refused ? "Command" : "Transaction", status);
}

} // namespace Wexo
