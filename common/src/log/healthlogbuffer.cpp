#include "healthlogbuffer.h"

#include <QScopedValueRollback>

namespace {

constexpr int BatchBytes = 1025;

// While the health log is away, the earliest text is the likeliest to tell why. So a full buffer drops
// new text, which is still in the log file.
constexpr int MaxBufferBytes = 1024 * 1024;

// A few dozen records of the processor's health log, whose other users need room too.
constexpr int RunShareBytes = 32 * 1024;

bool continuesCharacter(char utf8Byte)
{
    return (utf8Byte & 0xC0) == 0x80;
}

} // namespace

CHealthLogBuffer::CHealthLogBuffer(const QString& header)
    : m_header(header.toUtf8()),
      m_buffers{
          {HealthLogCode::Installation, {}}, {HealthLogCode::Service, {}}, {HealthLogCode::Installer, {}}},
      m_shareLeft(RunShareBytes)
{
}

void CHealthLogBuffer::initializeAuditLogger(const CLogger::AuditLogFactory& factory)
{
    if (!m_auditLog && factory)
        m_auditLog = factory();
}

void CHealthLogBuffer::writetoBuffer(const QString& text, int code, const QString& message)
{
    const auto entry = m_buffers.find(code == HealthLogCode::OnDemand ? HealthLogCode::Service : code);
    if (entry == m_buffers.end() || entry->second.size() >= MaxBufferBytes)
        return;
    // The service starts a new run every few minutes, and an error that each of them meets is news once.
    if (m_repeats.contains(message)) {
        m_posted.insert(message);
        return;
    }
    if (m_taken.contains(message))
        return;
    QByteArray bytes = text.toUtf8();
    if (!takeShare(bytes))
        return;

    QByteArray& buffer = entry->second;
    if (buffer.isEmpty())
        buffer = m_header;
    buffer += bytes;
    m_bufferedMessages[entry->first] << message;
    m_taken.insert(message);
}

QString CHealthLogBuffer::shareOf(const QString& details)
{
    QByteArray bytes = details.toUtf8();
    return QString::fromUtf8(takeShare(bytes) ? bytes : restIsInLogFiles());
}

bool CHealthLogBuffer::takeShare(QByteArray& text)
{
    if (m_shareLeft <= 0)
        return false;
    if (text.size() <= m_shareLeft) {
        m_shareLeft -= text.size();
        return true;
    }
    int end = m_shareLeft;
    while (end > 0 && continuesCharacter(text.at(end)))
        --end;
    text = text.left(end) + '\n' + restIsInLogFiles();
    m_shareLeft = 0;
    return true;
}

QByteArray CHealthLogBuffer::restIsInLogFiles() const
{
    return QString("The health log takes no more from this run of Qarn; the rest is in the log files in %1\n")
        .arg(m_logFolder)
        .toUtf8();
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
    QStringList& messages = m_bufferedMessages[code];
    const int sentMessages = messages.size();
    if (!m_auditLog->writeLogger(QString::fromUtf8(buffer), code))
        return;
    buffer.remove(0, sentBytes);
    for (int i = 0; i < sentMessages; ++i)
        m_posted.insert(messages.takeFirst());
    if (!buffer.isEmpty())
        buffer.prepend(m_header);
}
