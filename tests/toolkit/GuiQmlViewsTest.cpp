// The Gui QML module's theme and about view in engines of their own, with
// the context objects the window service gives every view.
#include "gui/ListModelWithIndex.h"
#include "gui/QmlModule.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTest>

#include <memory>

namespace {

// Each test gets a new fixture and so a new engine, which keeps context properties set in one test
// out of the next.
class GuiQmlViews : public ::testing::Test {
protected:
    GuiQmlViews() {
        // Import paths have to be in place before a component compiles, since imports are resolved
        // at that point.
        engine_.addImportPath(QStringLiteral("qrc:/base/qml"));
        engine_.addImportPath(QStringLiteral("qrc:/gui/qml"));
    }

    // A failure is recorded here without ending the test, and null is returned, so callers assert
    // on the result before using it. The made-up URL names the source in error messages and is the
    // base for its relative URLs.
    std::unique_ptr<QObject> create(const QByteArray& source) {
        QQmlComponent component(&engine_);
        component.setData(source, QUrl(QStringLiteral("qrc:/tests/View.qml")));
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    std::unique_ptr<QObject> load(const QUrl& url) {
        // Files under qrc load synchronously, so the component can create its object at once, with
        // no wait for its status.
        QQmlComponent component(&engine_, url);
        std::unique_ptr<QObject> object(component.create());
        EXPECT_TRUE(object) << component.errorString().toStdString();
        return object;
    }

    // Objects made by the helpers are locals of the test bodies, so they are gone before this
    // engine is destroyed.
    QQmlEngine engine_;
};

TEST_F(GuiQmlViews, ThemeContextWithABlackBaseMakesADarkTheme) {
    auto theme = create(
        "import QtQuick 2.15\nimport corvane.gui 1.0 as Gui\n"
        "QtObject {\n"
        "  property QtObject palette: Gui.Palette { baseColor: '#000000' }\n"
        "  property QtObject textMetrics: Gui.TextMetrics { pixelSize: 11 }\n"
        "}");
    ASSERT_TRUE(theme);
    // Must be set before the view below is created, as its bindings read Gui.Theme. The context
    // doesn't take ownership: `theme` stays alive through the test and, being declared first,
    // outlives `view`.
    engine_.rootContext()->setContextProperty(QStringLiteral("themeContext"), theme.get());
    auto view = create(
        "import QtQuick 2.15\nimport corvane.gui 1.0 as Gui\n"
        "QtObject {\n"
        "  property bool dark: Gui.Theme.palette.darkTheme\n"
        "  property color muted: Gui.Theme.palette.mutedBaseColor\n"
        "  property int h1: Gui.Theme.textMetrics.h1PixelSize\n"
        "  property real disabledLight: Gui.Theme.palette.disabledLightOpacity\n"
        "}");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->property("dark").toBool());
    // Muting a black base leaves it black.
    EXPECT_EQ(view->property("muted").value<QColor>(), QColor(Qt::black));
    // From a pixelSize of 11, h1PixelSize must come out as 21.
    EXPECT_EQ(view->property("h1").toInt(), 21);
    EXPECT_DOUBLE_EQ(view->property("disabledLight").toDouble(), 0.4);
}

TEST_F(GuiQmlViews, AboutShowsNameVersionYearsAndCompany) {
    Gui::About about;
    about.setCompany(QStringLiteral("Corvane Labs"));
    // The variant holds a copy of `about`, so the company has to be set before this call for the
    // view to show it.
    engine_.rootContext()->setContextProperty(QStringLiteral("dataContext"),
                                              QVariant::fromValue(about));
    auto view = load(QUrl(QStringLiteral("qrc:/gui/qml/corvane/gui/About.qml")));
    ASSERT_TRUE(view);
    // Finds an item by its objectName at any depth. A missing item reads as an empty string, so
    // the comparison fails with a readable message where a null pointer would crash.
    const auto text = [&](const char* name) {
        auto* item = view->findChild<QObject*>(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    };
    EXPECT_EQ(view->property("dialogTitle").toString(), QStringLiteral("About ToolkitTests"));
    EXPECT_FALSE(view->property("dialogResizable").toBool());
    EXPECT_EQ(text("aboutName"), QStringLiteral("ToolkitTests"));
    EXPECT_EQ(text("aboutVersion"), QStringLiteral("version 2.1.0"));
    // The years are taken from the object itself, which keeps the expected text right in any
    // calendar year.
    EXPECT_EQ(text("aboutCompany"), about.years() + QStringLiteral(" Corvane Labs"));
}

// Tinted pictures are painted without a shader: under the software
// renderer, as these tests' windows are drawn, each shows its shape in its
// colour (half-transparent red over white is pink), and the space beside
// the shape stays white.
TEST_F(GuiQmlViews, TintedPicturesShowUnderTheSoftwareRenderer) {
    // A QQuickView brings its own engine, so the fixture's import paths have to be added again
    // here.
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/base/qml"));
    view.engine()->addImportPath(QStringLiteral("qrc:/gui/qml"));
    const QString shape =
        QUrl::fromLocalFile(QStringLiteral(CORVANE_TEST_SOURCE_DIR "/resources/shape.png"))
            .toString();
    QQmlComponent component(view.engine());
    component.setData(
        QStringLiteral("import QtQuick 2.15\nimport corvane.gui 1.0 as Gui\n"
                       "Rectangle {\n"
                       "  width: 40; height: 20; color: 'white'\n"
                       "  property bool ready: red.ready && green.ready\n"
                       "  Row {\n"
                       "    Gui.TintedImage { id: red; width: 20; height: 20; source: '%1'\n"
                       "                      color: Qt.rgba(1, 0, 0, 0.5) }\n"
                       "    Gui.TintedImage { id: green; width: 20; height: 20; source: '%1'\n"
                       "                      color: '#00ff00' }\n"
                       "  }\n"
                       "}")
            .arg(shape)
            .toUtf8(),
        QUrl(QStringLiteral("qrc:/tests/Tinted.qml")));
    // A plain pointer will do, because the view takes the root over in setContent() and deletes
    // it.
    QObject* root = component.create();
    ASSERT_TRUE(root) << component.errorString().toStdString();
    view.setContent(QUrl(), &component, root);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 20000));
    // Under another graphics API the pixels below would say nothing about the software renderer.
    ASSERT_EQ(view.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    // No waiting here: both pictures must already have loaded by the time creation returns and the
    // window is exposed.
    ASSERT_TRUE(root->property("ready").toBool()) << "read at once";
    // Allows 3 steps per channel for rounding. Half-transparent red over white gives 255 * 0.5 =
    // 127.5 for green and blue, which may be painted as 127 or 128.
    const auto near = [](QRgb actual, QColor expected) {
        return std::abs(qRed(actual) - expected.red()) <= 3 &&
               std::abs(qGreen(actual) - expected.green()) <= 3 &&
               std::abs(qBlue(actual) - expected.blue()) <= 3;
    };
    // `x` is the left edge of each picture: the row places two 20-pixel images side by side, at 0
    // and 20.
    const struct {
        const char* name;
        int x;
        QColor shape;
    } pictures[] = {{"half-transparent red", 0, QColor(255, 128, 128)},
                    {"opaque green", 20, QColor(0, 255, 0)}};
    QImage grabbed;
    // An early grab may come before the pictures are painted, so grabbing repeats until the green
    // shape shows at (23, 10). The last grab stays in `grabbed`, and the loop below examines that
    // same frame.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            grabbed = view.grabWindow();
            return near(grabbed.pixel(20 + 3, 10), QColor(0, 255, 0));
        },
        20000));
    // Column 3 of a picture lies in its shape and column 15 beside it, so the green one is sampled
    // at 23 and 35, both halfway down the 20-pixel height.
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(near(grabbed.pixel(p.x + 3, 10), p.shape))
            << QColor(grabbed.pixel(p.x + 3, 10)).name().toStdString();
        EXPECT_TRUE(near(grabbed.pixel(p.x + 15, 10), Qt::white))
            << QColor(grabbed.pixel(p.x + 15, 10)).name().toStdString();
    }
}

}  // namespace
