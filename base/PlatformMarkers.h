// Distribution tests over the marker files of a system root ("" for the
// running system's "/"), so that other roots can stand in for /etc.
#pragma once

#include <QString>

namespace Base {
namespace PlatformMarkers {

bool isUbuntu(const QString& root);
bool isDebian(const QString& root);
bool isFedora(const QString& root);
QString os(const QString& root);
QString platform(const QString& root);

}  // namespace PlatformMarkers
}  // namespace Base
