#pragma once

#include "healthlogbuffer.h"
#include "logger.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <map>

struct LogRecord
{
    QString tag;
    QDateTime time;
    QString location;
    QString extra;
    QString message;
    int code = HealthLogCode::None;
};

/// The open files of a logger and the layouts in which records are written to them.
class CLoggerPrivate
{
public:
    CLoggerPrivate(std::array<int, 2> columnWidths, CLogger::LogFormat format);
    ~CLoggerPrivate();

    /// Cuts text into trimmed lines of at most `width` characters, a frame ("| ", " |") included.
    static QStringList columnize(const QString& text, int width, bool framed);

    bool slot_addFile(const QString& path, const QString& title);
    void slot_removeFile(const QString& path);
    void slot_close();
    void slot_logMessage(const QString& path, const LogRecord& record);

    CHealthLogBuffer& healthLog() { return m_healthLog; }

private:
    int totalWidth() const { return m_columnWidths[0] + m_columnWidths[1]; }
    QString banner(const QString& title) const;

    void writeLogType1(QFile& file, const LogRecord& record); ///< Two columns.
    void writeLogType2(QFile& file, const LogRecord& record); ///< A header line, then the message.
    void writeLogType3(QFile& file, const LogRecord& record); ///< The message follows on the header's line.
    void writeRecord(QFile& file, const QString& text, const LogRecord& record);

    std::map<QString, std::unique_ptr<QFile>> m_files;
    std::array<int, 2> m_columnWidths;
    CLogger::LogFormat m_format;
    CHealthLogBuffer m_healthLog;
};
