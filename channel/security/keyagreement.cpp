// Agreeing on a channel's session key. The processor's certificate is self-signed and reaches us over a
// device of this very host, so there is no chain to check it against.

#include "bytes.h"
#include "channelstate.h"
#include "debuglog.h"
#include "securitymodule.h"

#include <mbedtls/ecdh.h>
#include <mbedtls/sha512.h>

#include <algorithm>
#include <climits>
#include <optional>

using namespace QOLT;
using namespace QOLTSEC;
using zqvsrv::ScopedWipe;

namespace {

// From this state on QoltSec_NegotiateEncryption takes ECDHE; below it, the host wraps the key
// material with RSA.
constexpr int FirstEcdheSecurityState = 6;
// Compared with the packed version as a plain number, so a greater value must mean newer firmware.
constexpr std::uint32_t FirstEcdheFirmware = 0x0501'3000;

// In bytes; multiplied by CHAR_BIT it gives the 256 bits that AES-256 expects.
constexpr std::size_t WrappingKeySize = 32;
constexpr std::size_t CbcBlockSize = 16;
constexpr std::size_t Sha512Size = 64;
// Ample for the curve in use: a P-384 secret has at most 48 bytes.
constexpr std::size_t MaxSharedSecretSize = 128;

/// A 16-bit length, followed by room for that many bytes.
struct CountedField
{
    std::size_t lengthOffset;
    std::size_t capacity;

    // The data follows its length directly: a field whose length is at 12 has its data at 14.
    constexpr std::size_t DataOffset() const { return lengthOffset + sizeof(std::uint16_t); }
};

namespace CertificateRequest {
constexpr std::size_t Size = 10;
constexpr std::size_t SelectorOffset = 8;
constexpr std::uint16_t Selector = 1;
} // namespace CertificateRequest

namespace CertificateReply {
constexpr std::size_t Size = 3602;
// The three fields adjoin: the certificate's data runs from 14 to 3086, where the point's length
// starts; the point's data ends at 3344, where the signature's length starts; and the signature
// ends at 3602, the size of the reply. Changing one capacity moves all that follows.
constexpr CountedField Certificate = {12, 3072};
constexpr CountedField Point = {3086, 256};
constexpr CountedField Signature = {3344, 256};
} // namespace CertificateReply

namespace AgreementRequest {
constexpr std::size_t Size = 901;
/// The encrypted wrapping key, or the host's public point.
constexpr CountedField KeyBlock = {8, 256};
// The key block's data starts at 10 and takes 256 bytes, which ends it exactly here. The vector
// then fills 266 to 282.
constexpr std::size_t CbcIvOffset = 266;
constexpr CountedField WrappedMaterial = {284, 80};
// The nonce has 16 bytes of room before the mode byte at 900, which is the last of the request.
constexpr std::size_t NonceOffset = 884;
constexpr std::size_t ModeOffset = 900;
enum Mode : std::uint8_t { Rsa = 0, Ecdhe = 1 };
} // namespace AgreementRequest

namespace AgreementReply {
constexpr std::size_t Size = 28;
constexpr std::size_t NonceOffset = 12;
} // namespace AgreementReply

struct ByteRange
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

/// The fields of a certificate reply; they point into it.
struct Offer
{
    ByteRange certificate;
    ByteRange point;
    ByteRange signature;
};

// mbed TLS takes a random function and its context as a pair, so this pointer accompanies each
// mbedtls_ctr_drbg_random that is passed on.
void* Generator()
{
    return TheModule().random.get();
}

bool FillRandom(std::uint8_t* bytes, std::size_t count)
{
    return mbedtls_ctr_drbg_random(Generator(), bytes, count) == 0;
}

/// Nothing for an impossible length. A field beyond the end of the reply is empty.
std::optional<ByteRange> ReadField(const PACKET& reply, CountedField field)
{
    // A reply may stop before the later fields. One of 1000 bytes has no room for the point's
    // length at 3086, so the point comes back empty, and an RSA agreement can still go on with the
    // certificate alone.
    if (!reply.Holds(0, field.DataOffset()))
        return ByteRange{};
    const std::size_t length = reply.U16(field.lengthOffset);
    // The length comes from the processor and is checked twice: against the field's capacity, so
    // that it can't run into the next field, and against the bytes at hand. In a reply of 1000
    // bytes a certificate may claim at most 986.
    if (length > field.capacity || !reply.Holds(field.DataOffset(), length))
        return std::nullopt;
    return ByteRange{reply.Bytes(field.DataOffset()), length};
}

// The offer's ranges point into the reply, so the reply must outlive the offer. AgreeOnKey keeps
// both until the proposal has been built.
int GetCertificate(HCHANNEL channel, PACKET& reply, Offer& offer)
{
    PacketBuffer<CertificateRequest::Size> request(Sequence::Certificate, Command::Certificate,
                                                   ServiceProcessor, FlagProtected);
    request.PutU16(CertificateRequest::SelectorOffset, CertificateRequest::Selector);
    // Only the part up to the start of the certificate's data is required here, 14 bytes;
    // ReadField judges the rest.
    const std::size_t minLength = CertificateReply::Certificate.DataOffset();
    if (const int status = Transact("GetCertificate", channel, request, reply, minLength); status != 0)
        return status;

    const auto certificate = ReadField(reply, CertificateReply::Certificate);
    const auto point = ReadField(reply, CertificateReply::Point);
    const auto signature = ReadField(reply, CertificateReply::Signature);
    if (!certificate || !point || !signature) {
        DEBUG_ERROR("QoltSecurity: GetCertificate transaction failed (%d)", EPROTO);
        return EPROTO;
    }
    offer = {*certificate, *point, *signature};
    DEBUG_DETAIL("QoltSec_NegotiateEncryption: Certificate size = %d bytes",
                 static_cast<int>(certificate->size));
    return 0;
}

int ParseCertificate(ByteRange der, mbed::Certificate& certificate)
{
    if (const int error = mbedtls_x509_crt_parse_der(certificate.get(), der.data, der.size); error != 0) {
        DEBUG_ERROR("QoltSec_NegotiateEncryption: Certificate parse failed (%d)", error);
        return EACCES;
    }
    // Both ways of agreeing need an RSA key: one encrypts the wrapping key with it, the other
    // verifies the signature on the processor's point.
    if (mbedtls_pk_get_type(&certificate->pk) != MBEDTLS_PK_RSA) {
        DEBUG_ERROR("QoltSec_NegotiateEncryption: Certificate must use RSA public key");
        return EACCES;
    }
    return 0;
}

// Encrypts the key material under the wrapping key, straight into the request. The key material
// must already be filled in.
bool PutWrappedMaterial(PACKET& request, const std::uint8_t* wrappingKey, const SecurityContext& context)
{
    using namespace AgreementRequest;
    mbed::Cipher cbc;
    std::size_t length = 0;
    // The order matters: the vector is drawn into the request before the encryption reads it from
    // there, and the cipher must be set up before its padding and key. PKCS7 adds 1 to 16 bytes,
    // so 64 bytes of material would become 80, just what the field holds.
    const bool wrapped =
        FillRandom(request.Bytes(CbcIvOffset), CbcBlockSize)
        && mbedtls_cipher_setup(cbc.get(), mbedtls_cipher_info_from_type(MBEDTLS_CIPHER_AES_256_CBC)) == 0
        && mbedtls_cipher_set_padding_mode(cbc.get(), MBEDTLS_PADDING_PKCS7) == 0
        && mbedtls_cipher_setkey(cbc.get(), wrappingKey, WrappingKeySize * CHAR_BIT, MBEDTLS_ENCRYPT) == 0
        && mbedtls_cipher_crypt(cbc.get(), request.Bytes(CbcIvOffset), CbcBlockSize,
                                context.keyMaterial.data(), context.keyMaterial.size(),
                                request.Bytes(WrappedMaterial.DataOffset()), &length)
               == 0;
    // After a failure the length says nothing useful, but the caller then drops the request
    // unsent.
    request.PutU16(WrappedMaterial.lengthOffset, static_cast<std::uint16_t>(length));
    return wrapped;
}

/// The host chooses the key material, and sends it so that only the certificate's owner can read it.
int ProposeWithRsa(mbedtls_pk_context& processorKey, SecurityContext& context, PACKET& request)
{
    using namespace AgreementRequest;
    std::array<std::uint8_t, WrappingKeySize> wrappingKey{};
    const ScopedWipe wipe(wrappingKey.data(), wrappingKey.size());
    // RSA can encrypt only a short block, so it carries the 32-byte wrapping key, and AES carries
    // the key material. Both secrets are drawn afresh for each agreement.
    if (!FillRandom(context.keyMaterial.data(), context.keyMaterial.size())
        || !FillRandom(wrappingKey.data(), wrappingKey.size())
        || !PutWrappedMaterial(request, wrappingKey.data(), context))
        return EIO;

    std::size_t length = 0;
    // The result is as long as the RSA modulus: a 2048-bit key gives 256 bytes and fills the block
    // exactly, while a larger key does not fit and fails with EACCES.
    if (mbedtls_pk_encrypt(&processorKey, wrappingKey.data(), wrappingKey.size(),
                           request.Bytes(KeyBlock.DataOffset()), &length, KeyBlock.capacity,
                           mbedtls_ctr_drbg_random, Generator())
        != 0)
        return EACCES;
    request.PutU16(KeyBlock.lengthOffset, static_cast<std::uint16_t>(length));
    request.PutU8(ModeOffset, Rsa);
    return 0;
}

// The signature covers the SHA-512 digest of the point's bytes just as they arrived. It ties the
// point to the key in the certificate, and a missing signature fails like a wrong one.
bool IsPointSigned(mbedtls_pk_context& processorKey, const Offer& offer)
{
    std::array<std::uint8_t, Sha512Size> digest{};
    int error = mbedtls_sha512_ret(offer.point.data, offer.point.size, digest.data(), /*is384=*/0);
    if (error == 0) {
        error = mbedtls_pk_verify(&processorKey, MBEDTLS_MD_SHA512, digest.data(), digest.size(),
                                  offer.signature.data, offer.signature.size);
    }
    if (error != 0)
        DEBUG_ERROR("QoltSec_KeyAgreement_ECDHE: Unable to verify signature (0x%X)", -error);
    return error == 0;
}

// The processor derives its key from the secret without leading zeros, so padding it to the size of the
// curve would break one handshake in 256.
bool TakeKeyMaterial(const mbedtls_mpi& secret, SecurityContext& context)
{
    std::array<std::uint8_t, MaxSharedSecretSize> bytes{};
    const ScopedWipe wipe(bytes.data(), bytes.size());
    // This size leaves out leading zeros. A P-384 secret that starts with one zero byte has 47
    // bytes; they are written from the front, and the zero that fills the gap ends up behind them.
    const std::size_t length = mbedtls_mpi_size(&secret);
    if (length > bytes.size() || mbedtls_mpi_write_binary(&secret, bytes.data(), length) != 0)
        return false;
    std::copy_n(bytes.begin(), context.keyMaterial.size(), context.keyMaterial.begin());
    return true;
}

int ProposeWithEcdhe(mbedtls_pk_context& processorKey, const Offer& offer, SecurityContext& context,
                     PACKET& request)
{
    using namespace AgreementRequest;
    // The point is verified before any use is made of it, so a wrong signature ends the agreement
    // without a host key being generated.
    if (!IsPointSigned(processorKey, offer))
        return EACCES;

    mbed::Curve curve;
    mbed::BigNumber privateKey;
    mbed::Point hostPoint;
    std::size_t length = 0;
    // The private key is fresh for each agreement and lives only in this call. An uncompressed
    // P-384 point takes 97 bytes, one for the format and 48 for each coordinate, so it fits in the
    // key block.
    if (mbedtls_ecp_group_load(curve.get(), MBEDTLS_ECP_DP_SECP384R1) != 0
        || mbedtls_ecdh_gen_public(curve.get(), privateKey.get(), hostPoint.get(), mbedtls_ctr_drbg_random,
                                   Generator())
               != 0
        || mbedtls_ecp_point_write_binary(curve.get(), hostPoint.get(), MBEDTLS_ECP_PF_UNCOMPRESSED, &length,
                                          request.Bytes(KeyBlock.DataOffset()), KeyBlock.capacity)
               != 0)
        return EIO;
    request.PutU16(KeyBlock.lengthOffset, static_cast<std::uint16_t>(length));
    request.PutU8(ModeOffset, Ecdhe);

    mbed::Point processorPoint;
    mbed::BigNumber secret;
    // Both sides reach the same secret, each from its own private key and the other's point. A
    // point that can't be read or multiplied is the processor's error, hence EPROTO, while trouble
    // on the host's side gives EIO.
    if (mbedtls_ecp_point_read_binary(curve.get(), processorPoint.get(), offer.point.data, offer.point.size)
            != 0
        || mbedtls_ecdh_compute_shared(curve.get(), secret.get(), processorPoint.get(), privateKey.get(),
                                       mbedtls_ctr_drbg_random, Generator())
               != 0)
        return EPROTO;
    return TakeKeyMaterial(*secret.get(), context) ? 0 : EIO;
}

/// Sends the proposal with a fresh host nonce, and sets the cipher up once the processor has accepted.
int KeyAgreement(ChannelState& channel, PACKET& request)
{
    SecurityContext& context = channel.security->context;
    // Only the first IvSize bytes are random; what follows them stays zero from the clearing in
    // AgreeOnKey. The whole block is sent, since the processor needs the nonce that the host's
    // packets will start from.
    if (!FillRandom(context.hostNonce.data(), IvSize))
        return EIO;
    request.PutBytes(AgreementRequest::NonceOffset, context.hostNonce.data(), context.hostNonce.size());

    PacketBuffer<AgreementReply::Size> reply;
    // A processor that answers the proposal with a failed status once may be restarting: that fails the
    // preparation as a broken channel, which a reset and verify repairs. Within the reset and verify it is
    // Wexo's refusal to secure the channel, as a signature that does not verify, and ends it at once rather
    // than after a minute of refusals.
    if (const int status = Transact("KeyAgreement", channel.handle, request, reply, AgreementReply::Size);
        status != 0)
        return status == ENOEXEC && channel.verifying ? EACCES : status;
    // The host's packets are encrypted with the host nonce and the processor's are opened with
    // this one, so each direction counts on its own.
    std::copy_n(reply.Bytes(AgreementReply::NonceOffset), context.processorNonce.size(),
                context.processorNonce.begin());

    // The cipher takes its key from the front of the key material. It is set only after the
    // processor has accepted, so a refused proposal leaves the cipher as it was.
    const int error = mbedtls_gcm_setkey(channel.security->cipher.get(), MBEDTLS_CIPHER_ID_AES,
                                         context.keyMaterial.data(), SessionKeyBits);
    return error == 0 ? 0 : ENOMEM;
}

int AgreeOnKey(ChannelState& channel, bool useEcdhe)
{
    // Declared here because the offer points into it until the proposal is finished.
    PacketBuffer<CertificateReply::Size> certificateReply;
    Offer offer;
    if (const int status = GetCertificate(channel.handle, certificateReply, offer); status != 0)
        return status;
    mbed::Certificate certificate;
    if (const int status = ParseCertificate(offer.certificate, certificate); status != 0)
        return status;

    SecurityContext& context = channel.security->context;
    // Clearing drops the previous session's token, nonces and key. It must come before the
    // proposal, which fills the key material in.
    context = {};
    PacketBuffer<AgreementRequest::Size> request(Sequence::KeyAgreement, Command::KeyAgreement,
                                                 ServiceProcessor, FlagProtected);
    // The wipe runs on each way out from here on, also when the proposal fails halfway.
    const ScopedWipe wipe(request.Bytes(), AgreementRequest::Size);
    const int status = useEcdhe ? ProposeWithEcdhe(certificate->pk, offer, context, request)
                                : ProposeWithRsa(certificate->pk, context, request);
    return status != 0 ? status : KeyAgreement(channel, request);
}

} // namespace

int QoltSec_NegotiateEncryption(ChannelState& channel)
{
    // The choice below rests on the processor's state and firmware, so both are read anew first.
    if (const int status = UpdateStatus(channel.handle); status != 0)
        return status;

    const ProcessorStatus& processor = TheModule().status;
    // State 5 would lead to RSA and state 6 to ECDHE. State 6 with firmware below the minimum is
    // refused and does not fall back to RSA.
    const bool useEcdhe = processor.securityState >= FirstEcdheSecurityState;
    if (useEcdhe && processor.packedFirmwareVersion < FirstEcdheFirmware) {
        DEBUG_ERROR("QoltSec_NegotiateEncryption: ECDHE requires Wexo 5 v1.30 or later");
        return EOPNOTSUPP;
    }
    return processor.HasSecurity() ? AgreeOnKey(channel, useEcdhe) : EOPNOTSUPP;
}
