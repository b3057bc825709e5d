#include "loggerprivate.h"

#include "constants.h"
#include "ownfiles.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int MessageWidth = 100;
constexpr int FrameWidth = 4;

QString timeStamp(const QDateTime& time)
{
    return QLocale::c().toString(time, "MMM-dd-yyyy hh:mm:ss:zzz ap");
}

QString frame(const QString& text, int width)
{
    return "| " + text.leftJustified(width - FrameWidth) + " |";
}

/// Every line of a record but its head is indented: a line break in a value that a message quotes, or the
/// wrap of a long line, then never begins a line that reads as a record of Qarn's own.
constexpr char ContinuationIndent[] = "    ";

/// The message's lines and the empty line that ends a record; `firstIsHead` when the first line continues
/// the record's head.
QString messageLines(const LogRecord& record, bool firstIsHead)
{
    QStringList lines = CLoggerPrivate::columnize(record.message, MessageWidth, /*framed=*/false);
    for (int line = firstIsHead ? 1 : 0; line < lines.size(); ++line) {
        if (!lines[line].isEmpty())
            lines[line].prepend(ContinuationIndent);
    }
    return lines.join('\n') + "\n\n";
}

QString healthLogHeader(int width)
{
    return QString("%1: %2").arg("QARN Version", QarnVersion::LogText).leftJustified(width - 1) + "\n\n";
}

} // namespace

CLoggerPrivate::CLoggerPrivate(std::array<int, 2> columnWidths, CLogger::LogFormat format)
    : m_columnWidths(columnWidths), m_format(format), m_healthLog(healthLogHeader(totalWidth()))
{
}

CLoggerPrivate::~CLoggerPrivate()
{
    slot_close();
}

QStringList CLoggerPrivate::columnize(const QString& text, int width, bool framed)
{
    const int pieceWidth = std::max(1, framed ? width - FrameWidth : width);
    QStringList lines;
    for (const QString& part : text.split('\n')) {
        int position = 0;
        do {
            const QString piece = part.mid(position, pieceWidth).trimmed();
            lines << (framed ? frame(piece, width) : piece);
            position += pieceWidth;
        } while (position < part.size());
    }
    return lines;
}

bool CLoggerPrivate::slot_addFile(const QString& path, const QString& title)
{
    if (m_files.count(path) != 0)
        return false;
    // Root appends to whatever the name leads to, so a link there would carry the log anywhere.
    const int descriptor = openWithoutFollowing(path, O_WRONLY | O_APPEND | O_CREAT);
    if (descriptor < 0)
        return false;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(descriptor, QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        close(descriptor);
        return false;
    }
    file->write(banner(title).toUtf8());
    m_files.emplace(path, std::move(file));
    if (m_files.size() == 1)
        m_healthLog.setLogFolder(QFileInfo(path).absolutePath());
    return true;
}

void CLoggerPrivate::slot_removeFile(const QString& path)
{
    m_files.erase(path);
}

void CLoggerPrivate::slot_close()
{
    m_files.clear();
}

void CLoggerPrivate::slot_logMessage(const QString& path, const LogRecord& record)
{
    const auto file = m_files.find(path);
    if (file == m_files.end())
        return;

    if (m_format == CLogger::Columns)
        writeLogType1(*file->second, record);
    else if (m_format == CLogger::MessageBlock)
        writeLogType2(*file->second, record);
    else
        writeLogType3(*file->second, record);
    m_healthLog.checkWriteToBlackbox(record.code);
}

QString CLoggerPrivate::banner(const QString& title) const
{
    const auto line = [this](const QString& text) {
        return QString("*          %1").arg(text).leftJustified(totalWidth() - 1) + "*\n";
    };
    const QString stars = QString(totalWidth(), '*') + '\n';
    return stars + line(title) + line(timeStamp(QDateTime::currentDateTime()))
           + line(QString("QARN Version: %1").arg(QarnVersion::LogText)) + stars;
}

void CLoggerPrivate::writeLogType1(QFile& file, const LogRecord& record)
{
    const auto [leftWidth, rightWidth] = m_columnWidths;
    QStringList left;
    for (const QString& value : {record.tag, timeStamp(record.time), record.location, record.extra})
        left << columnize(value, leftWidth, /*framed=*/true);
    const QStringList right = columnize(record.message, rightWidth, /*framed=*/true);

    QString text;
    for (int row = 0; row < std::max(left.size(), right.size()); ++row)
        text += left.value(row, frame({}, leftWidth)) + right.value(row, frame({}, rightWidth)) + '\n';
    writeRecord(file, text + QString(totalWidth(), '=') + '\n', record);
}

void CLoggerPrivate::writeLogType2(QFile& file, const LogRecord& record)
{
    const QString header =
        QString("%1 %2 %3  %4\n").arg(record.tag, timeStamp(record.time), record.location, record.extra);
    writeRecord(file, header + "-- Message --\n" + messageLines(record, /*firstIsHead=*/false), record);
}

void CLoggerPrivate::writeLogType3(QFile& file, const LogRecord& record)
{
    QStringList parts{record.tag, timeStamp(record.time)};
    if (!record.location.isEmpty())
        parts << '[' + record.location + ']';
    if (!record.extra.isEmpty())
        parts << record.extra;
    parts << messageLines(record, /*firstIsHead=*/true);
    writeRecord(file, parts.join(" :: "), record);
}

void CLoggerPrivate::writeRecord(QFile& file, const QString& text, const LogRecord& record)
{
    // One write a record, so that commands that run side by side do not mix their lines.
    file.write(text.toUtf8());
    file.flush();
    m_healthLog.writetoBuffer(text, record.code, record.message);
}
