#pragma once

#include <QString>
#include <QStringList>

/// A few lines that one Qarn leaves in its work tree for the next: what it has begun and not yet settled.
/// A record is written whole or not at all, so a Qarn killed while writing leaves the earlier record or
/// none. What is read back is what Qarn wrote, or nothing: a record with another number of lines, a longer
/// one, or a link in its place is logged and removed, never acted on.
class WorkRecord
{
public:
    /// The longest line that any record holds: a keyword, a digest or a time is far shorter, so a longer
    /// line was not written by Qarn.
    static constexpr int MaxLineLength = 256;

    /// `name` is the record's file name in the work tree; each record holds exactly `lineCount` lines.
    WorkRecord(const QString& name, int lineCount);

    /// False, and logged, when the record could not be written; an earlier record then stays as it was.
    /// Each line is neither empty nor longer than MaxLineLength, and holds no line break.
    bool write(const QStringList& lines) const;
    /// The record's lines; empty when there is none, or none that Qarn wrote.
    QStringList read() const;
    bool exists() const;
    /// False, and logged, when a record is still there.
    bool clear() const;

    /// For messages.
    QString path() const;

private:
    QString m_name;
    int m_lineCount;
};
