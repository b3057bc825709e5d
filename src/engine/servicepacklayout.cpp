#include "servicepacklayout.h"

#include <QFileInfo>

QString ServicePack::packagesFolder(const QString& mountPath)
{
    const QString folder = mountPath + "/packages";
    return QFileInfo(folder).isDir() ? folder : mountPath + "/zqv/swpackages";
}
