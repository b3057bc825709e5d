#pragma once

#include <QString>

/// Where things lie on a service-pack image.
namespace ServicePack {

/// "packages" where the image has that folder; otherwise "zqv/swpackages", which need not exist.
QString packagesFolder(const QString& mountPath);

} // namespace ServicePack
