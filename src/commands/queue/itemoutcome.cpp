#include "itemoutcome.h"

#include "global.h"
#include "logger.h"
#include "ownfiles.h"
#include "textutil.h"
#include "wexoupdatetask.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QString FileName = "queued-item-outcome";
// An item's state, its message id and a result log of 2048 characters, each of which JSON may write as
// six: anything longer is no record that Qarn wrote.
constexpr int MaxRecordSize = 16384;

QString path()
{
    return CGlobal::g_engineTmpDir.absoluteFilePath(FileName);
}

HSharedPtr drop(const QString& reason)
{
    LOG_WARN(QString("%1 %2; Qarn does not act on it and removes it").arg(path(), reason));
    ItemOutcome::clear();
    return {};
}

} // namespace

bool ItemOutcome::keep(const QString& uri, const HSharedPtr& body)
{
    // Written whole or not at all: half a record is no outcome.
    QSaveFile file(path());
    const QByteArray text = (digestOf(uri) + '\n' + body->toJsonFromHIntent()).toUtf8();
    if (text.size() <= MaxRecordSize && file.open(QIODevice::WriteOnly) && file.write(text) == text.size()
        && file.commit())
        return true;
    LOG_ERROR(QString("Unable to write %1: %2").arg(path(), file.errorString()));
    return false;
}

HSharedPtr ItemOutcome::of(const QString& uri)
{
    if (!QFile::exists(path()))
        return {};
    QByteArray content;
    if (!readWithoutFollowing(path(), content))
        return drop("cannot be read");
    if (content.size() > MaxRecordSize)
        return drop("holds no outcome that Qarn wrote");
    const QString text = QString::fromUtf8(content);
    const QString digest = text.section('\n', 0, 0);
    const HSharedPtr body = CHIntent::toHIntentFromJson(text.section('\n', 1));
    if (digest.size() != DigestTextLength || !body || !body->hasMember(QueueMember::State))
        return drop("holds no outcome that Qarn wrote");
    return digest == digestOf(uri) ? body : HSharedPtr();
}

bool ItemOutcome::clear()
{
    if (!QFile::exists(path()) || QFile::remove(path()))
        return true;
    LOG_ERROR(QString("Unable to remove %1").arg(path()));
    return false;
}
