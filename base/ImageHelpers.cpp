/*
 * Loads, recolours and recognises pictures through independent functions without shared state; the
 * icon version of colorized applies the pixmap version to each size.
 */
#include "base/ImageHelpers.h"

#include <QPainter>

#include <algorithm>

namespace Base {

QPixmap iconPixmap(const QString& path) {
    const QPixmap plain(path);
    if (plain.isNull()) return QPixmap();
    return QIcon(path).pixmap(plain.size(), QIcon::Normal, QIcon::Off);
}

QString deviceDependentResource(const QString& resource, double devicePixelRatio) {
    // Written as a negation so that a NaN ratio also keeps the plain name.
    if (!(devicePixelRatio > 1.0)) return resource;
    QString result = resource;
    result.replace(QStringLiteral(".png"), QStringLiteral("@2x.png"), Qt::CaseInsensitive);
    result.replace(QStringLiteral(".gif"), QStringLiteral("@2x.gif"), Qt::CaseInsensitive);
    return result;
}

bool isJpeg(const std::vector<unsigned char>& buffer) {
    if (buffer.size() <= 4 || buffer[0] != 0xFF || buffer[1] != 0xD8 || buffer[2] != 0xFF)
        return false;
    // Any marker: APP0 (JFIF), APP1 (EXIF), a table first, TEM.
    const unsigned char marker = buffer[3];
    // The range leaves out FF, a fill byte rather than a marker code.
    return marker == 0x01 || (marker >= 0xC0 && marker <= 0xFE);
}

bool isPng(const std::vector<unsigned char>& buffer) {
    static const unsigned char signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // The size test comes first, so the comparison cannot read past the buffer.
    return buffer.size() > sizeof(signature) &&
           std::equal(std::begin(signature), std::end(signature), buffer.begin());
}

QPixmap colorized(const QPixmap& pixmap, const QColor& color) {
    QPixmap result = pixmap;
    if (result.isNull()) return result;
    QPainter painter(&result);
    // SourceIn takes the fill's colour scaled by the alpha already in the pixmap. Painting
    // detaches the copy, so the caller's pixmap stays unchanged.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    painter.end();
    return result;
}

QIcon colorized(const QIcon& icon, const QColor& color) {
    QIcon result;
    // An icon that reports no sizes gives an empty icon.
    for (const QSize& size : icon.availableSizes(QIcon::Normal, QIcon::Off))
        result.addPixmap(colorized(icon.pixmap(size, QIcon::Normal, QIcon::Off), color),
                         QIcon::Normal, QIcon::Off);
    return result;
}

}  // namespace Base
