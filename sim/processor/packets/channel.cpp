/*
 * Takes one host packet along a fixed path: its size is checked, ChannelSecurity opens it, a table
 * picks the handler by service and command, and the reply is protected again. Handlers work on
 * opened packets and pass the key agreement, the login and the blob store on to the objects that
 * hold their state. Trouble is signalled by throwing: CommandFailure and Refusal become replies in
 * answer, while other exceptions leave it for the caller. Strikes can make a step fail or have the
 * finished reply damaged.
 */
#include "channel.h"

#include "processor.h"

namespace wexosim {

Channel::Channel(Processor& processor) : m_processor(processor), m_security(processor.security) {}

// A failure or refusal is answered from `received`, not from the opened request, and passes
// through protect as well. On a secured channel it therefore uses up an IV like any other
// protected reply, which keeps the host's count in step.
Packet Channel::answer(const Packet& received)
{
    try {
        require(received.declaredSize() == received.size() && received.size() <= Packet::MaxSize);
        const Packet reply = m_security.protect(execute(m_security.open(received)));
        // Damage comes after protection. Done earlier, the tag would be computed over the changed
        // byte and the host would accept the reply.
        return m_processor.strikes.takeDamage() ? damaged(reply) : reply;
    } catch (const CommandFailure& failure) {
        return m_security.protect(received.failureReply(failure.status));
    } catch (const Refusal& refusal) {
        return m_security.protect(received.errorReply(refusal.code));
    }
}

Packet Channel::damaged(const Packet& reply)
{
    // The last byte is the tag of a protected reply, and payload otherwise.
    const std::string& bytes = reply.bytes();
    // Only the last byte changes and the size stays: 0x0F becomes 0x0F ^ 0x5A = 0x55. The flag is
    // passed on as it was, so a protected reply still presents itself as one.
    return reply.withPayload(bytes.substr(Packet::HeaderSize, bytes.size() - Packet::HeaderSize - 1)
                                 + static_cast<char>(bytes.back() ^ 0x5A),
                             reply.hasProtectionFlag());
}

void Channel::securityStrikes(const char* method)
{
    try {
        m_processor.strikes.check(method, "");
    } catch (const HttpError&) { // a packet has no room for an HTTP status
        throw CommandFailure{Status::Failed};
    }
}

Packet Channel::execute(const Packet& request)
{
    // The health log is served ahead of the table, so its requests need neither a login here nor
    // one of the sizes below.
    if (request.service() == Packet::HealthLogService)
        return m_processor.healthLog.execute(request);

    enum class Needs { Nothing, SecureGeneration, Login };
    // Sizes count the whole opened packet, so handlers can read their fields without checking
    // bounds: a login's password starts at 140 and takes 128 bytes, which ends exactly at 268.
    static constexpr struct
    {
        uint16_t command;
        size_t requestSize;
        Needs needs;
        Packet (Channel::*handler)(const Packet&);
    } Commands[] = {
        {Command::GetStatus, 8, Needs::Nothing, &Channel::reportStatus},
        {Command::Ping, 16, Needs::Nothing, &Channel::echoPing},
        {Command::GetCertificate, 10, Needs::SecureGeneration, &Channel::offerCertificate},
        {Command::KeyAgreement, 901, Needs::SecureGeneration, &Channel::agreeOnKey},
        {Command::Login, 268, Needs::SecureGeneration, &Channel::logIn},
        {Command::GetInformation, 8, Needs::Login, &Channel::reportInformation},
        {Command::LegacyFlash, 12, Needs::Login, &Channel::reportPassString},
        {Command::Repository, 152, Needs::Login, &Channel::sendRepositoryChunk},
        {Command::Blob, 4016, Needs::Login, &Channel::useBlobStore},
    };

    const bool knowsSecurity = m_processor.generation >= Processor::FirstSecureGeneration;
    // A login is missing only if the generation knows security, the settings demand one and this
    // channel has none. An older generation therefore serves the Needs::Login commands without it.
    const bool lacksLogin = knowsSecurity && m_processor.security.needsLogin() && !m_security.isLoggedIn();
    for (const auto& entry : Commands) {
        if (request.service() != Packet::OwnService || request.command() != entry.command)
            continue;
        // The order decides which error the host sees: a command that the generation lacks is
        // unknown, then a missing login is denied, and only then does a wrong size matter. Strikes
        // come last, so a request turned away here is not counted by them.
        require(entry.needs != Needs::SecureGeneration || knowsSecurity, ErrorCode::UnknownCommand);
        require(entry.needs != Needs::Login || !lacksLogin, ErrorCode::AccessDenied);
        require(request.size() == entry.requestSize);
        if (entry.command == Command::GetCertificate)
            securityStrikes(Strikes::CertificateMethod);
        if (entry.command == Command::KeyAgreement)
            securityStrikes(Strikes::KeyAgreementMethod);
        if (entry.command == Command::Login)
            securityStrikes(Strikes::LoginMethod);
        return (this->*entry.handler)(request);
    }
    throw Refusal{ErrorCode::UnknownCommand};
}

Packet Channel::reportStatus(const Packet& request)
{
    constexpr size_t ReplySize = 100, Minor = 16, Major = 17, Date = 18, Type = 68, Generation = 71,
                     SecurityState = 72;
    constexpr uint8_t FirmwareMajor = 2, FirmwareMinor = 72;
    // Years since 1990 start at bit 10, the month at bit 6 and the day at bit 1, so 32 << 10 | 9
    // << 6 | 4 << 1 gives 0x8248.
    constexpr uint16_t FirmwareDate = (2022 - 1990) << 10 | 9 << 6 | 4 << 1; // 4 September 2022
    constexpr uint8_t TypeWithGenerationByte = 6;

    return request.reply(ReplySize)
        .setU8(Major, FirmwareMajor)
        .setU8(Minor, FirmwareMinor)
        .setU16(Date, FirmwareDate)
        .setU8(Type, TypeWithGenerationByte)
        .setU8(Generation, m_processor.generation)
        .setU8(SecurityState, m_processor.security.state());
}

Packet Channel::echoPing(const Packet& request)
{
    return request.reply(request.size());
}

Packet Channel::reportInformation(const Packet& request)
{
    constexpr size_t ReplySize = 24;
    return request.reply(ReplySize);
}

Packet Channel::reportPassString(const Packet& request)
{
    constexpr size_t SubCommand = 8, ReplySize = 189, PassString = 66;
    constexpr uint32_t QueryPassString = 4;

    require(request.u32(SubCommand) == QueryPassString, Status::BadParameter);
    return request.reply(ReplySize).setField(PassString, "Pass 7");
}

Packet Channel::sendRepositoryChunk(const Packet& request)
{
    constexpr size_t SubCommand = 8, Offset = 16, Name = 24, NameSize = 128;
    constexpr size_t ReplySize = 2088, ChunkLength = 24, Chunk = 40, ChunkSize = 2048;
    constexpr uint32_t TransferFile = 7;

    require(request.u32(SubCommand) == TransferFile, Status::BadParameter);
    const std::string name = request.text(Name, NameSize);
    const uint32_t offset = request.u32(Offset);
    // Answered ahead of the strikes, so abandoning a transfer does not count as a chunk.
    if (name.empty() && offset == 0) // how the host abandons a transfer
        return request.reply(ReplySize);

    try {
        m_processor.strikes.check(Strikes::ChunkMethod, name);
    } catch (const HttpError&) { // a packet has no room for an HTTP status
        throw CommandFailure{Status::BadParameter};
    } catch (const EmptyChunk&) {
        return request.reply(ReplySize).setU32(ChunkLength, 0);
    }

    const auto file = m_processor.repositoryFiles.find(name);
    require(file != m_processor.repositoryFiles.end(), Status::NotFound);
    // An offset equal to the size is allowed and gives an empty chunk. For a file of 5000 bytes,
    // 4096 yields the last 904 bytes, 5000 yields none, and 5001 is refused here before substr
    // would throw.
    require(offset <= file->second.size(), Status::BadParameter);
    const std::string_view chunk = std::string_view(file->second).substr(offset, ChunkSize);
    return request.reply(ReplySize).setU32(ChunkLength, chunk.size()).setField(Chunk, chunk);
}

Packet Channel::useBlobStore(const Packet& request)
{
    // The room shrinks once the channel has ciphers, because the tag must still fit behind the
    // reply.
    return m_processor.blobs.execute(request, m_processor.redfish, m_security.replyRoom());
}

} // namespace wexosim
