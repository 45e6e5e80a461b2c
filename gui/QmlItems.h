// Building blocks of the QML views, registered in "corvane.gui": a tool-tip
// area, two mappings of a slider position 0..100 onto a value range, the
// application-wide override cursor and a tinted picture. GUI thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>

namespace Gui {
namespace Qml {

// An invisible item that shows its text as a tool tip at the mouse cursor
// once the mouse has rested over it for a second. Leaving stops the wait but
// does not hide a tip already shown.
class TooltipArea : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool containsMouse READ containsMouse NOTIFY containsMouseChanged)

public:
    static constexpr int delayMs = 1000;

    explicit TooltipArea(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    bool containsMouse() const { return containsMouse_; }

signals:
    void textChanged();
    void containsMouseChanged();

public slots:
    void timeout();

protected:
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    QTimer timer_;
    bool containsMouse_ = false;
    QString text_;
};

// A mapping of a slider position x in 0..100 onto a value y and back.
class RangeFunction : public QObject {
    Q_OBJECT

public:
    explicit RangeFunction(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE virtual double map(double x) const = 0;
    Q_INVOKABLE virtual double reverse(double y) const = 0;
};

// y = a + x (b - a) / 100. With a = b, reverse divides by zero.
class LinearFunc : public RangeFunction {
    Q_OBJECT
    Q_PROPERTY(double a READ a WRITE setA NOTIFY aChanged)
    Q_PROPERTY(double b READ b WRITE setB NOTIFY bChanged)

public:
    explicit LinearFunc(double a = 0, double b = 0);

    double a() const { return a_; }
    double b() const { return b_; }
    // Changes within the machine epsilon are ignored.
    void setA(double a);
    void setB(double b);
    double map(double x) const override;
    double reverse(double y) const override;

signals:
    void aChanged();
    void bChanged();

private:
    double a_;
    double b_;
};

// A hyperbola through (0, a) and (100, b) whose pole m lies beyond 100: the
// value grows slowly at first and steeply towards 100; c bends it. With
// a = b the constants are 0/0 and both directions give NaN.
class SlowGrowthHyperbole : public RangeFunction {
    Q_OBJECT
    Q_PROPERTY(double a READ a WRITE setA NOTIFY aChanged)
    Q_PROPERTY(double b READ b WRITE setB NOTIFY bChanged)
    Q_PROPERTY(double c READ c WRITE setC NOTIFY cChanged)

public:
    explicit SlowGrowthHyperbole(QObject* parent = nullptr, double a = 0, double b = 0,
                                 double c = 1);

    double a() const { return a_; }
    double b() const { return b_; }
    double c() const { return c_; }
    // Changes within the machine epsilon are ignored. The pole and offset
    // are recomputed after the change signal.
    void setA(double a);
    void setB(double b);
    void setC(double c);
    double map(double x) const override;
    double reverse(double y) const override;

signals:
    void aChanged();
    void bChanged();
    void cChanged();

private:
    void computeConstants();

    double a_;
    double b_;
    double c_;
    double m_ = 0;  // the pole
    double k_ = 0;  // the offset
};

// Pushes and pops the application's override cursor. One object per engine.
class GlobalCursorShape : public QObject {
    Q_OBJECT

public:
    explicit GlobalCursorShape(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void setGlobalCursorShape(Qt::CursorShape shape);
    // Pops the last shape set; nothing when none is set.
    Q_INVOKABLE void restoreCursorShape();
};

// A picture of the application's resources or a local file painted in one
// colour: its shape in `color`, at that colour's alpha. Painted on the
// processor, so it shows under every scene graph renderer, the software one
// included. The picture is read at `sourceSize` when that is set, else at
// its own size, and stretched over the item. Other URL schemes show nothing.
class TintedImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QSize sourceSize READ sourceSize WRITE setSourceSize NOTIFY sourceSizeChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit TintedImage(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    QSize sourceSize() const { return sourceSize_; }
    void setSourceSize(const QSize& size);
    // The picture was read.
    bool ready() const { return !picture_.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void colorChanged();
    void sourceSizeChanged();
    void readyChanged();

private:
    void load();
    void tint();

    QUrl source_;
    QColor color_{Qt::black};
    QSize sourceSize_;
    QImage picture_;
    QImage tinted_;
};

}  // namespace Qml
}  // namespace Gui
