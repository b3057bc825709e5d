#include "unrecordedoutcome.h"

#include "global.h"
#include "logger.h"

#include <QFile>
#include <QSaveFile>

namespace {

const QString FileName = "unrecorded-outcome";
const QString StagedText = "Staged";
const QString DeployRunText = "DeployRun";

QString path()
{
    return CGlobal::g_engineTmpDir.absoluteFilePath(FileName);
}

} // namespace

bool UnrecordedOutcome::leave(Kind kind)
{
    if (kind == Kind::None) {
        clear();
        return true;
    }
    // Written whole or not at all: half a record would be read as none.
    QSaveFile file(path());
    const QByteArray text = (kind == Kind::Staged ? StagedText : DeployRunText).toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    LOG_ERROR(QString("Unable to write %1: %2").arg(path(), file.errorString()));
    return false;
}

UnrecordedOutcome::Kind UnrecordedOutcome::read()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return Kind::None;
    const QString text = QString::fromUtf8(file.read(64)).trimmed();
    if (text == StagedText)
        return Kind::Staged;
    if (text == DeployRunText)
        return Kind::DeployRun;
    LOG_WARN(QString("%1 holds no outcome that Qarn knows").arg(path()));
    return Kind::None;
}

void UnrecordedOutcome::clear()
{
    if (QFile::exists(path()) && !QFile::remove(path()))
        LOG_ERROR(QString("Unable to remove %1").arg(path()));
}
