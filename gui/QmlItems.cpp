/*
 * Helpers for QML: a delayed tooltip, two functions that map a 0 to 100 position onto a range and
 * back, an override cursor and an image painted in one colour. The hyperbola derives constants
 * from its parameters, so its setters recompute them after a change. The image works in stages:
 * load() fills picture_, tint() makes tinted_ from it, and paint() draws only tinted_. A new
 * source or size runs the whole chain, a new colour only the part from tint() on.
 */
#include "gui/QmlItems.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QQmlFile>
#include <QToolTip>

#include <cmath>
#include <limits>

namespace Gui {
namespace Qml {

namespace {

// Stores `value` and announces it unless it is within the machine epsilon of
// the stored one. Returns whether it changed.
template <class Object, class Signal>
bool setIfDifferent(Object* object, double& stored, double value, Signal signal) {
    // The epsilon is absolute, about 2.2e-16. Neighbouring doubles of 2 and more lie further apart
    // than that, so there only an equal value counts as unchanged.
    if (std::abs(stored - value) < std::numeric_limits<double>::epsilon()) return false;
    stored = value;
    emit(object->*signal)();
    return true;
}

}  // namespace

TooltipArea::TooltipArea(QQuickItem* parent) : QQuickItem(parent), timer_(this) {
    setAcceptHoverEvents(true);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TooltipArea::timeout);
}

void TooltipArea::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit textChanged();
}

void TooltipArea::timeout() {
    // Uses the cursor position at the time the delay ends, not where the hover began.
    QToolTip::showText(QCursor::pos(), text_, nullptr);
}

void TooltipArea::hoverEnterEvent(QHoverEvent* event) {
    timer_.start(delayMs);
    containsMouse_ = true;
    emit containsMouseChanged();
    QQuickItem::hoverEnterEvent(event);
}

void TooltipArea::hoverLeaveEvent(QHoverEvent* event) {
    // Leaving before the delay has passed cancels the pending tooltip.
    timer_.stop();
    containsMouse_ = false;
    emit containsMouseChanged();
    QQuickItem::hoverLeaveEvent(event);
}

LinearFunc::LinearFunc(double a, double b) : RangeFunction(nullptr), a_(a), b_(b) {}

void LinearFunc::setA(double a) {
    setIfDifferent(this, a_, a, &LinearFunc::aChanged);
}

void LinearFunc::setB(double b) {
    setIfDifferent(this, b_, b, &LinearFunc::bChanged);
}

// Position 0 gives a_ and 100 gives b_. With a_ = 2 and b_ = 10, map(25) is 25 * 8 / 100 + 2 = 4,
// and reverse(4) is 25 again.
double LinearFunc::map(double x) const {
    return x * (b_ - a_) / 100 + a_;
}

// Needs a_ and b_ to differ, as their difference is the divisor.
double LinearFunc::reverse(double y) const {
    return (y - a_) * 100 / (b_ - a_);
}

SlowGrowthHyperbole::SlowGrowthHyperbole(QObject* parent, double a, double b, double c)
    : RangeFunction(parent), a_(a), b_(b), c_(c) {
    computeConstants();
}

void SlowGrowthHyperbole::setA(double a) {
    if (setIfDifferent(this, a_, a, &SlowGrowthHyperbole::aChanged)) computeConstants();
}

void SlowGrowthHyperbole::setB(double b) {
    if (setIfDifferent(this, b_, b, &SlowGrowthHyperbole::bChanged)) computeConstants();
}

void SlowGrowthHyperbole::setC(double c) {
    if (setIfDifferent(this, c_, c, &SlowGrowthHyperbole::cChanged)) computeConstants();
}

// Picks m_ and k_ so that map(0) is a_ and map(100) is b_. With a_ = 0, b_ = 100 and c_ = 1/11, s
// is 6, m_ is 110 and k_ is -10; map(50) is then 1100 / 60 - 10, about 8.3. The formulas need a_
// and b_ to differ and c_ to be non-zero. A positive c_ makes s exceed 5 and m_ exceed 100, which
// keeps the pole at x = m_ outside the range.
void SlowGrowthHyperbole::computeConstants() {
    const double s = std::sqrt(1 / c_ + 25);
    const double span = b_ - a_;
    m_ = 10 * span / (c_ * (span * s + 5 * a_ - 5 * b_));
    k_ = (5 * a_ - s * span + 5 * b_) / 10;
}

double SlowGrowthHyperbole::map(double x) const {
    return (b_ - a_) / ((m_ - x) * c_) + k_;
}

double SlowGrowthHyperbole::reverse(double y) const {
    return m_ - (b_ - a_) / ((y - k_) * c_);
}

void GlobalCursorShape::setGlobalCursorShape(Qt::CursorShape shape) {
    // Qt stacks override cursors, so each call needs its own restoreCursorShape().
    QGuiApplication::setOverrideCursor(QCursor(shape));
}

void GlobalCursorShape::restoreCursorShape() {
    QGuiApplication::restoreOverrideCursor();
}

TintedImage::TintedImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void TintedImage::setSource(const QUrl& source) {
    if (source == source_) return;
    source_ = source;
    emit sourceChanged();
    load();
}

void TintedImage::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    tint();
}

void TintedImage::setSourceSize(const QSize& size) {
    if (size == sourceSize_) return;
    sourceSize_ = size;
    emit sourceSizeChanged();
    load();
}

void TintedImage::load() {
    const bool wasReady = ready();
    picture_ = QImage();
    // Empty for a URL that is neither a local file nor a resource; the picture then stays null.
    const QString path = QQmlFile::urlToLocalFileOrQrc(source_);
    if (!path.isEmpty()) {
        QImageReader reader(path);
        if (sourceSize_.isValid() && !sourceSize_.isEmpty()) reader.setScaledSize(sourceSize_);
        picture_ = reader.read();
    }
    if (!picture_.isNull()) {
        setImplicitSize(picture_.width(), picture_.height());
        // tint() needs an alpha channel to keep the shape, which some decoded formats lack.
        picture_ = picture_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    tint();
    if (ready() != wasReady) emit readyChanged();
}

void TintedImage::tint() {
    // Starts again from the untinted picture, so colours never build up. Painting detaches the
    // copy and leaves picture_ as it was.
    tinted_ = picture_;
    if (!tinted_.isNull()) {
        QPainter painter(&tinted_);
        // SourceIn takes the colour from the fill and scales its alpha by the picture's: an opaque
        // fill over a pixel of alpha 128 gives the fill colour at alpha 128.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted_.rect(), color_);
    }
    update();
}

void TintedImage::paint(QPainter* painter) {
    if (tinted_.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(boundingRect(), tinted_);
}

}  // namespace Qml
}  // namespace Gui
