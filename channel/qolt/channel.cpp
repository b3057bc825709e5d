#include "qolt.h"
#include "qoltpacket.h"

#include <atomic>
#include <utility>

namespace QOLT {

namespace {

std::atomic<std::uint32_t> nextSequenceNumber{0};

std::uint16_t TakeSequenceNumber()
{
    for (;;) {
        const auto sequence = static_cast<std::uint16_t>(++nextSequenceNumber);
        if (sequence != 0 && sequence != UINT16_MAX)
            return sequence;
    }
}

} // namespace

int Channel::Create(CHANNELPURPOSE purpose)
{
    if (Close() != 0)
        return m_lastStatus;
    m_ownsHandle = true;
    return m_lastStatus = QoltCreateSpecial(&m_handle, purpose);
}

int Channel::Close()
{
    if (m_handle == nullptr)
        return m_lastStatus = 0;
    if (!m_ownsHandle)
        return m_lastStatus = EOPNOTSUPP;
    m_ownsHandle = false;
    return m_lastStatus = QoltClose(std::exchange(m_handle, nullptr));
}

void Channel::UpdateSequenceNumber(PACKET* packet)
{
    QOLTHDR header = packet->Header();
    header.sequence = TakeSequenceNumber();
    packet->SetHeader(header);
}

} // namespace QOLT
