/*
 * Secures one channel in steps: the certificate, with a signed ECDH point where one is needed,
 * then the key agreement that creates a cipher for each direction, then a login that issues a
 * token. From the agreement on, open and protect decrypt and encrypt the packets that
 * needsProtection picks, and open also expects the current token at the end of each such request.
 * The ciphers count packets, so each packet must pass through once and in the order it travels. A
 * new agreement replaces the ciphers and ends the login.
 */
#include "channelsecurity.h"

namespace wexosim {
namespace {

namespace Certificate {
constexpr size_t Version = 8;
constexpr uint16_t KnownVersion = 1;
// Each of the three fields is a 16-bit length and its bytes. That leaves the certificate 3086 - 12
// - 2 = 3072 bytes and the signature 3602 - 3344 - 2 = 256.
constexpr size_t ReplySize = 3602, Der = 12, Point = 3086, Signature = 3344;
} // namespace Certificate

namespace Agreement {
constexpr size_t KeyBlock = 8, KeyBlockRoom = 256, CbcIv = 266, CbcIvSize = 16, WrappedKey = 284,
                 WrappedKeyRoom = 598;
constexpr size_t HostNonce = 884, Mode = 900, ReplySize = 28, OwnNonce = 12;
constexpr uint8_t RsaMode = 0, EcdheMode = 1;
constexpr size_t KeyMaterialSize = 64;
} // namespace Agreement

namespace Login {
constexpr size_t Operation = 8, User = 12, Password = 140, TextSize = 128;
constexpr size_t ReplySize = 56, Privileges = 20, Token = 24;
constexpr uint32_t LogIn = 0, AllPrivileges = 0x1F;
} // namespace Login

// Bytes behind their 16-bit length.
void putCounted(Packet& packet, size_t offset, const std::string& bytes)
{
    packet.setU16(offset, bytes.size()).setField(offset + sizeof(uint16_t), bytes);
}

std::string_view getCounted(const Packet& packet, size_t offset, size_t room)
{
    // The length comes from the host, so it is held against the field's room first: a key block
    // that claims 300 bytes is refused instead of being read on into the fields behind it.
    require(packet.u16(offset) <= room);
    return packet.field(offset + sizeof(uint16_t), packet.u16(offset));
}

// Judged by the header alone, so on a secured channel an error reply is protected too.
bool needsProtection(const Packet& packet)
{
    // Clearing the top bit judges a code such as 0x8052 like 0x0052.
    constexpr uint16_t CommandMask = 0x7FFF;
    switch (packet.command() & CommandMask) {
    case Command::GetStatus:
    case Command::GetCertificate:
    case Command::KeyAgreement:
    case Command::Ping:
        return false;
    default:
        return packet.service() == Packet::OwnService;
    }
}

// Two layers come off: the processor's RSA key opens a wrapping key, and that key opens the
// material with AES. A wrapping key that is not 32 bytes long makes the second step fail.
std::string unwrapKeyMaterial(const Packet& request)
{
    using namespace Agreement;
    const auto wrappingKey = crypto::decryptRsaPkcs1(getCounted(request, KeyBlock, KeyBlockRoom));
    require(wrappingKey.has_value(), Status::Failed);
    const auto material = crypto::decryptAes256Cbc(*wrappingKey, request.field(CbcIv, CbcIvSize),
                                                   getCounted(request, WrappedKey, WrappedKeyRoom));
    require(material && material->size() == KeyMaterialSize, Status::Failed);
    return *material;
}

std::string deriveKeyMaterial(const Packet& request, const std::optional<crypto::EcdhKey>& ownKey)
{
    using namespace Agreement;
    require(ownKey.has_value(), Status::Failed);
    auto secret = ownKey->sharedSecret(getCounted(request, KeyBlock, KeyBlockRoom));
    require(secret.has_value(), Status::Failed);
    // Pads with zero bytes at the end: a full P-384 secret of 48 bytes gains 16. PacketCipher
    // takes its key from the first 32 bytes.
    secret->resize(KeyMaterialSize);
    return *secret;
}

} // namespace

Packet ChannelSecurity::offerCertificate(const Packet& request)
{
    require(request.u16(Certificate::Version) == Certificate::KnownVersion, Status::BadParameter);
    Packet reply = request.reply(Certificate::ReplySize);
    putCounted(reply, Certificate::Der,
               m_security.isCertificateGarbled() ? std::string(64, '\x5a') : crypto::certificateDer());
    if (m_security.needsEcdhe()) {
        // Every such request makes a new key pair, so the host must agree on a key with the point
        // it received last. The signature ties that point to the certificate's key.
        const std::string point = m_ecdhKey.emplace().publicPoint();
        putCounted(reply, Certificate::Point, point);
        putCounted(reply, Certificate::Signature, crypto::signSha512(point));
    }
    return reply;
}

Packet ChannelSecurity::agreeOnKey(const Packet& request)
{
    using namespace Agreement;
    require(!m_security.refusesKeyAgreements(), Status::Failed);
    const bool isEcdhe = m_security.needsEcdhe();
    require(request.u8(Mode) == (isEcdhe ? EcdheMode : RsaMode), Status::BadParameter);

    const std::string key = isEcdhe ? deriveKeyMaterial(request, m_ecdhKey) : unwrapKeyMaterial(request);
    const std::string nonce = crypto::randomBytes(crypto::PacketCipher::IvSize);
    // Both directions share the key but start from different IVs: the host's nonce for requests,
    // the processor's for replies. The checks all come before this line, so a refused agreement
    // leaves the old ciphers and login in force.
    m_ciphers = Ciphers{{key, request.field(HostNonce, crypto::PacketCipher::IvSize)}, {key, nonce}};
    m_token = NoToken;
    return request.reply(ReplySize).setField(OwnNonce, nonce);
}

Packet ChannelSecurity::logIn(const Packet& request)
{
    using namespace Login;
    // Before a key agreement, open lets an unprotected login through, so it has to be refused
    // here.
    require(m_ciphers.has_value(), ErrorCode::AccessDenied);
    require(request.u32(Operation) == LogIn, Status::BadParameter);
    require(m_security.accepts(request.text(User, TextSize), request.text(Password, TextSize)),
            Status::Failed);

    m_token = crypto::randomBytes(TokenSize);
    return request.reply(ReplySize).setU32(Privileges, AllPrivileges).setField(Token, m_token);
}

Packet ChannelSecurity::open(const Packet& received)
{
    if (!needsProtection(received))
        return received;
    // Refuses both mismatches: a protected packet before any key agreement, and an unprotected one
    // after it.
    require(received.hasProtectionFlag() == m_ciphers.has_value(), ErrorCode::AccessDenied);
    if (!m_ciphers)
        return received;

    const auto plain = m_ciphers->fromHost.open(received.payload());
    require(plain && plain->size() >= TokenSize, ErrorCode::AccessDenied);
    // The token sits behind the payload. A sealed payload of 100 bytes opens to 84, of which the
    // last 32 are the token and the first 52 go to the handler.
    const size_t payloadSize = plain->size() - TokenSize;
    require(plain->compare(payloadSize, TokenSize, m_token) == 0, ErrorCode::AccessDenied);
    return received.withPayload(std::string_view(*plain).substr(0, payloadSize), /*isProtected=*/false);
}

Packet ChannelSecurity::protect(const Packet& reply)
{
    if (!m_ciphers || !needsProtection(reply))
        return reply;
    // Unlike a request, a reply carries no token.
    return reply.withPayload(m_ciphers->toHost.seal(reply.payload()), /*isProtected=*/true);
}

size_t ChannelSecurity::replyRoom() const
{
    return Packet::MaxSize - (m_ciphers ? crypto::PacketCipher::TagSize : 0);
}

} // namespace wexosim
