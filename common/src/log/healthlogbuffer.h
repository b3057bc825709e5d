#pragma once

#include "logger.h"

#include <map>

/// Collects log text for the management processor's health log and sends it in batches, because every
/// record there costs several exchanges. It owns the audit log through which the text is sent.
class CHealthLogBuffer
{
public:
    /// Every batch begins with the header.
    explicit CHealthLogBuffer(const QString& header);

    /// Makes the audit log unless it exists. Until then text only accumulates.
    void initializeAuditLogger(const CLogger::AuditLogFactory& factory);
    /// Null while there is none.
    CAuditSink* auditLog() const { return m_auditLog.get(); }

    void writetoBuffer(const QString& text, int code);
    /// Sends the text of that code when it has reached the size of a batch.
    void checkWriteToBlackbox(int code);
    /// Sends all text. What cannot be sent is kept for the next attempt.
    void logToBlackBox();

private:
    void send(int code, QByteArray& buffer);

    QByteArray m_header;
    std::map<int, QByteArray> m_buffers; ///< By the code under which each is sent.
    std::unique_ptr<CAuditSink> m_auditLog;
    bool m_sending = false;
};
