#include "base/Version.h"

#include <array>
#include <sstream>

namespace Base {
namespace {

using Parts = std::array<int, 4>;

// Formatted integer input does the work: it skips white space, takes a
// sign, stores the nearest limit on overflow and fails for no digits; once
// it failed, every later read leaves its part at 0.
Parts read(const QString& version) {
    Parts parts{};
    std::istringstream stream(version.toUtf8().toStdString());
    stream >> parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
        stream.get();
        stream >> parts[i];
    }
    return parts;
}

}  // namespace

bool Version::isLess(const QString& version1, const QString& version2) {
    return read(version1) < read(version2);
}

QString Version::minimize(const QString& version) {
    const Parts parts = read(version);
    if (parts[2] != 0) return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
    return QStringLiteral("%1.%2").arg(parts[0]).arg(parts[1]);
}

}  // namespace Base
