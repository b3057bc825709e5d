#pragma once

#include "logger.h"

#include <QSet>

#include <map>

/// Collects log text for the management processor's health log and sends it in batches, because every
/// record there costs several exchanges. It owns the audit log through which the text is sent.
///
/// The health log is small and shared with others, so one run (the life of a logger) posts at most a
/// share of it, and a message that this run or the one before has posted is not posted again.
class CHealthLogBuffer
{
public:
    /// Every batch begins with the header.
    explicit CHealthLogBuffer(const QString& header);

    /// Makes the audit log unless it exists. Until then text only accumulates.
    void initializeAuditLogger(const CLogger::AuditLogFactory& factory);
    /// Null while there is none.
    CAuditSink* auditLog() const { return m_auditLog.get(); }

    /// The folder of the log files, which hold all that the health log does not.
    void setLogFolder(const QString& folder) { m_logFolder = folder; }
    /// Records of these messages are not posted.
    void skipRepeats(const QSet<QString>& messages) { m_repeats = messages; }
    /// The messages of the records that this run has posted, or left out because they had been.
    QSet<QString> postedMessages() const { return m_posted; }

    /// `text` is the record as the log file has it, `message` the part that names what happened.
    void writetoBuffer(const QString& text, int code, const QString& message);
    /// What of the details of an event may still go to the health log in this run.
    QString shareOf(const QString& details);
    /// Sends the text of that code when it has reached the size of a batch.
    void checkWriteToBlackbox(int code);
    /// Sends all text. What cannot be sent is kept for the next attempt.
    void logToBlackBox();

private:
    void send(int code, QByteArray& buffer);
    /// Cuts the text to what is left of the run's share. False when nothing is left.
    bool takeShare(QByteArray& text);
    QByteArray restIsInLogFiles() const;

    QByteArray m_header;
    std::map<int, QByteArray> m_buffers; ///< By the code under which each is sent.
    std::map<int, QStringList> m_bufferedMessages;
    std::unique_ptr<CAuditSink> m_auditLog;
    bool m_sending = false;

    QString m_logFolder;
    int m_shareLeft;
    QSet<QString> m_repeats;
    QSet<QString> m_posted;
    /// Buffered in this run, whether sent yet or not.
    QSet<QString> m_taken;
};
