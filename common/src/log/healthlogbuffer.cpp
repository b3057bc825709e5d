#include "healthlogbuffer.h"

#include <QScopedValueRollback>

namespace {

constexpr int BatchBytes = 1025;

// While the health log is away, the earliest text is the likeliest to tell why. So a full buffer drops
// new text, which is still in the log file.
constexpr int MaxBufferBytes = 1024 * 1024;

} // namespace

CHealthLogBuffer::CHealthLogBuffer(const QString& header)
    : m_header(header.toUtf8()),
      m_buffers{
          {HealthLogCode::Installation, {}}, {HealthLogCode::Service, {}}, {HealthLogCode::Installer, {}}}
{
}

void CHealthLogBuffer::initializeAuditLogger(const CLogger::AuditLogFactory& factory)
{
    if (!m_auditLog && factory)
        m_auditLog = factory();
}

void CHealthLogBuffer::writetoBuffer(const QString& text, int code)
{
    const auto entry = m_buffers.find(code == HealthLogCode::OnDemand ? HealthLogCode::Service : code);
    if (entry == m_buffers.end() || entry->second.size() >= MaxBufferBytes)
        return;
    QByteArray& buffer = entry->second;
    if (buffer.isEmpty())
        buffer = m_header;
    buffer += text.toUtf8();
}

void CHealthLogBuffer::checkWriteToBlackbox(int code)
{
    const auto entry = m_buffers.find(code);
    if (entry != m_buffers.end() && entry->second.size() >= BatchBytes)
        send(code, entry->second);
}

void CHealthLogBuffer::logToBlackBox()
{
    for (auto& [code, buffer] : m_buffers) {
        if (!buffer.isEmpty())
            send(code, buffer);
    }
}

void CHealthLogBuffer::send(int code, QByteArray& buffer)
{
    // The audit log writes records of its own while it sends. They must neither start another send nor
    // be thrown away with the text that has gone out.
    if (m_sending || !m_auditLog || !m_auditLog->isReady())
        return;
    const QScopedValueRollback sending(m_sending, true);

    const int sentBytes = buffer.size();
    if (!m_auditLog->writeLogger(QString::fromUtf8(buffer), code))
        return;
    buffer.remove(0, sentBytes);
    if (!buffer.isEmpty())
        buffer.prepend(m_header);
}
