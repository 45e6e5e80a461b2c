// Small picture helpers: icons at their natural size on any screen, the
// double-resolution name of an image resource, JPEG and PNG data told by
// their first bytes, and pictures recoloured in one colour. GUI thread for
// the pixmap ones; the byte tests run anywhere.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <vector>

namespace Base {

// The image at path with the plain file's logical size, rendered through a
// QIcon so that its "@2x" twin gives the pixels on a high-density screen.
// Null when the file cannot be loaded.
QPixmap iconPixmap(const QString& path);
// Above ratio 1.0 every ".png" becomes "@2x.png" and every ".gif" "@2x.gif",
// ignoring letter case; otherwise the name as it is.
QString deviceDependentResource(const QString& resource, double devicePixelRatio);
// FF D8 FF and a marker code, with more data after it.
bool isJpeg(const std::vector<unsigned char>& buffer);
// The PNG signature, with more data after it.
bool isPng(const std::vector<unsigned char>& buffer);
// Every pixel in `color`, keeping its own alpha.
QPixmap colorized(const QPixmap& pixmap, const QColor& color);
// The icon's normal, off-state pixmaps recoloured; other modes are dropped.
QIcon colorized(const QIcon& icon, const QColor& color);

}  // namespace Base
