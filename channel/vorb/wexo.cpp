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

bool Download(GetOEM& transfer, const char* fileName, const char* localPath)
{
    LocalFile file(localPath);
    for (std::uint32_t offset = 0;; offset += GetOEM::MaxChunkSize) {
        if (!transfer.ReadChunk(fileName, offset)) {
            ReportFailure("Wexo::GetFileFromRepo", transfer);
            return false;
        }
        if (!file.Append(transfer.ChunkData(), transfer.ChunkLength()))
            return false;
        if (transfer.ChunkLength() < GetOEM::MaxChunkSize)
            return file.Close();
    }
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
    const ChannelInUse inUse(channel);
    GetOEM transfer(inUse.get());
    if (Download(transfer, fileName, localPath))
        return 0;
    if (!transfer.ResetTransfer())
        DEBUG_ERROR("Wexo::GetFileFromRepo: Reseting the file transfer request failed");
    return 1;
}

void ReportFailure(const char* operation, const VORB::COMMAND& command)
{
    const bool refused = command.TransactionStatus() == 0 && command.CommandStatus() != 0;
    const unsigned long status = refused ? command.CommandStatus() : command.TransactionStatus();
    DEBUG_ERROR("%s: %s failed (%lu)", operation, refused ? "Command" : "Transaction", status);
}

} // namespace Wexo
