/*
 * Tests a store of pixmaps by id that scales on request and evicts by last use, and the proxy
 * through which a QML engine reaches it. The Provider fixture replaces the clock with a number the
 * tests set, which makes the order of eviction exact. QmlImage builds on it: an Image in a
 * software-rendered view asks the proxy, the proxy asks the fixture's provider, and the tests
 * check the item's status and the grabbed pixels. In the last test worker threads add to that
 * provider while the GUI thread requests.
 */
#include "base/ImageProvider.h"

#include "BaseTestSupport.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSignalSpy>

#include <atomic>
#include <thread>

namespace {

using Base::Qml::ImageProvider;
using Base::Qml::ProxyImageProvider;

QPixmap filled(int width, int height, const QColor& color) {
    QPixmap pixmap(width, height);
    pixmap.fill(color);
    return pixmap;
}

// A provider whose clock the test moves by hand.
class Provider : public ::testing::Test {
protected:
    // Declared ahead of `provider`, whose clock reads it. Atomic because worker threads also add
    // to the provider in a QmlImage test.
    std::atomic<qint64> now{1000};
    ImageProvider provider{Qt::IgnoreAspectRatio, [this] { return now.load(); }};

    void addAt(qint64 time, const QString& id) {
        now = time;
        provider.add(id, filled(4, 4, Qt::red));
    }
    QStringList stored(const QStringList& ids) const {
        QStringList result;
        for (const QString& id : ids)
            if (provider.contains(id)) result << id;
        return result;
    }
};

TEST_F(Provider, RequestsScaleTheStoredPixmap) {
    provider.add("wide", filled(40, 20, Qt::red));
    provider.add("null", QPixmap());
    ImageProvider keeping(Qt::KeepAspectRatio);
    keeping.add("wide", filled(40, 20, Qt::red));
    // `reported` is the stored size, whatever was requested. Keeping the aspect fits 40x20 into
    // 10x10 by a factor of 0.25, which gives 10x5; a zero or negative side means no scaling.
    const struct {
        const char* name;
        ImageProvider* provider;
        const char* id;
        QSize requested;
        QSize result;
        QSize reported;
    } rows[] = {
        {"scaled", &provider, "wide", {10, 10}, {10, 10}, {40, 20}},
        {"aspect kept", &keeping, "wide", {10, 10}, {10, 5}, {40, 20}},
        {"no width", &provider, "wide", {0, 10}, {40, 20}, {40, 20}},
        {"negative", &provider, "wide", {-1, -1}, {40, 20}, {40, 20}},
        {"stored null", &provider, "null", {10, 10}, {0, 0}, {0, 0}},
        {"missing", &provider, "missing", {10, 10}, {0, 0}, {0, 0}},
    };
    for (const auto& row : rows) {
        // Starts from a size that no row expects, so the rows with {0, 0} also prove that the size
        // is written for a missing id.
        QSize reported(-7, -7);
        const QPixmap pixmap = row.provider->requestPixmap(row.id, &reported, row.requested);
        EXPECT_EQ(pixmap.size(), row.result) << row.name;
        EXPECT_EQ(reported, row.reported) << row.name;
    }
    EXPECT_EQ(provider.requestPixmap("wide", nullptr, {}).size(), QSize(40, 20));
    EXPECT_FALSE(provider.contains("missing"));
    EXPECT_EQ(provider.imageType(), QQmlImageProviderBase::Pixmap);
}

TEST_F(Provider, LimitsEvictTheLeastRecentlyUsed) {
    const QStringList ids{"a", "b", "c", "d", "e"};
    for (int i = 0; i < ids.size(); ++i) addAt(10 + i, ids[i]);
    // A request refreshes, a request for a missing id records nothing.
    now = 20;
    provider.requestPixmap("a", nullptr, {});
    provider.requestPixmap("x", nullptr, {});
    EXPECT_EQ(provider.cacheLimit(), -1);
    provider.setCacheLimit(3);
    EXPECT_EQ(provider.cacheLimit(), 3);
    // By now a was last used at 20 and b to e at 11 to 14, so trimming to three drops b and c.
    EXPECT_EQ(stored(ids), (QStringList{"a", "d", "e"}));
    EXPECT_FALSE(provider.contains("x"));

    // Limit 3 trims on every second add; replacing counts as an add and
    // refreshes without growing the cache.
    addAt(30, "f");
    EXPECT_EQ(stored(ids + QStringList{"f"}), (QStringList{"a", "e", "f"}));
    addAt(31, "d");
    EXPECT_EQ(stored(ids + QStringList{"f"}), (QStringList{"a", "d", "e", "f"}));
    // Re-adding e moves it to 32 and is the second add since the last trim, so a, at 20, goes.
    addAt(32, "e");
    EXPECT_EQ(stored(ids + QStringList{"f"}), (QStringList{"d", "e", "f"}));
    provider.setCacheLimit(3);
    EXPECT_EQ(stored(ids + QStringList{"f"}), (QStringList{"d", "e", "f"}));

    // Limit 1: at most two entries between trims.
    provider.setCacheLimit(1);
    EXPECT_EQ(stored(ids + QStringList{"f"}), QStringList{"e"});
    addAt(40, "g");
    EXPECT_EQ(stored({"e", "g"}), (QStringList{"e", "g"}));
    addAt(41, "h");
    EXPECT_EQ(stored({"e", "g", "h"}), QStringList{"h"});
    addAt(42, "i");
    EXPECT_EQ(stored({"h", "i"}), (QStringList{"h", "i"}));
    addAt(43, "j");
    EXPECT_EQ(stored({"h", "i", "j"}), QStringList{"j"});

    provider.remove("j");
    provider.remove("never");
    EXPECT_FALSE(provider.contains("j"));
}

TEST_F(Provider, NoLimitKeepsEverything) {
    QStringList ids;
    for (int i = 0; i < 1002; ++i) {
        ids << QString::number(i);
        addAt(i, ids.back());
    }
    EXPECT_EQ(stored(ids).size(), 1002);
    // A limit of 0 evicts nothing, like the initial -1.
    provider.setCacheLimit(0);
    EXPECT_EQ(stored(ids).size(), 1002);
}

TEST_F(Provider, ProxyForwardsToItsTarget) {
    addAt(1, "old");
    addAt(2, "new");
    auto* proxy = new ProxyImageProvider(&provider);
    EXPECT_EQ(proxy->imageType(), QQmlImageProviderBase::Pixmap);
    // The request through the proxy at 3 moves old past new, added at 2, so the limit of 1 then
    // drops new.
    now = 3;
    QSize reported;
    EXPECT_EQ(proxy->requestPixmap("old", &reported, {2, 3}).size(), QSize(2, 3));
    EXPECT_EQ(reported, QSize(4, 4));
    provider.setCacheLimit(1);
    EXPECT_TRUE(provider.contains("old"));
    EXPECT_FALSE(provider.contains("new"));
    // The id is stored, yet a texture or image request gives nothing: the proxy serves pixmaps.
    EXPECT_EQ(proxy->requestTexture("old", &reported, {}), nullptr);
    EXPECT_TRUE(proxy->requestImage("old", &reported, {}).isNull());
    delete proxy;
    EXPECT_TRUE(provider.contains("old"));
}

// A real QML Image on "image://photoProvider/<id>" in a software-rendered
// view, through a proxy the view's engine owns.
class QmlImage : public Provider {
protected:
    void SetUp() override {
        const QString qml = QString::fromStdString(scratch.file("view.qml"));
        QFile file(qml);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // `cache: false` keeps Qt's own pixmap cache from answering for an id, and the sourceSize
        // reaches the provider as the requested size.
        file.write(R"(import QtQuick 2.15
Rectangle {
    width: 40; height: 40; color: "white"
    property alias source: image.source
    Image { id: image; objectName: "image"; cache: false
            sourceSize.width: 20; sourceSize.height: 10 }
})");
        file.close();
        // The engine takes ownership and deletes what it is given, so it gets a proxy rather than
        // the fixture's member.
        view.engine()->addImageProvider("photoProvider", new ProxyImageProvider(&provider));
        view.setSource(QUrl::fromLocalFile(qml));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, base_test::waitMs));
        image = view.rootObject()->findChild<QQuickItem*>("image");
        ASSERT_NE(image, nullptr);
    }
    // Sets the id and waits until the image is ready or failed.
    int show(const QString& id) {
        view.rootObject()->setProperty("source", "image://photoProvider/" + id);
        QDeadlineTimer deadline(base_test::waitMs);
        int status = 0;
        while (!deadline.hasExpired()) {
            status = image->property("status").toInt();
            // 1 is Image.Ready and 3 is Image.Error. After the time limit the last status is
            // returned, which then fails the caller's check.
            if (status == 1 || status == 3) break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return status;
    }

    // Returns a value so that it can initialise `software`; members are initialised in order of
    // declaration, which puts the call ahead of `view`.
    static bool softwareBackend() {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        return true;
    }

    // The window as the screen shows it, once a frame has been drawn.
    QImage grab() {
        view.update();
        // update() only schedules the frame, which is drawn while wait() runs the event loop, so a
        // spy made after it still sees the swap.
        QSignalSpy swapped(&view, &QQuickWindow::frameSwapped);
        swapped.wait(base_test::waitMs);
        return view.screen()->grabWindow(view.winId()).toImage();
    }

    corvane_test::ScratchFolder scratch{"qml-image"};
    // Set before the view exists: the offscreen platform has no OpenGL.
    bool software = softwareBackend();
    // Destroyed before the base fixture's `provider`, so the proxy in its engine does not outlive
    // its target.
    QQuickView view;
    QQuickItem* image = nullptr;
};

TEST_F(QmlImage, ShowsTheStoredPixmapAtTheRequestedSize) {
    provider.add("red", filled(64, 64, Qt::red));
    ASSERT_EQ(show("red"), 1);
    EXPECT_EQ(image->width(), 20);
    EXPECT_EQ(image->height(), 10);
    QImage shot = grab();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(25, 5), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(5, 15), QColor(Qt::white));

    EXPECT_EQ(show("missing"), 3);
    shot = grab();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::white));
}

// Worker threads add while QML requests on the GUI thread (TSan run).
TEST_F(QmlImage, AddsFromWorkersWhileQmlRequests) {
    // Far below the 61 ids in use (20 for each of three workers, and shown), so entries are
    // evicted while requests run.
    provider.setCacheLimit(8);
    const QPixmap pixmap = filled(8, 8, Qt::blue);
    provider.add("shown", pixmap);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 300 && !stop; ++i) {
                provider.add(QStringLiteral("w%1-%2").arg(w).arg(i % 20), pixmap);
                provider.add(QStringLiteral("shown"), pixmap);
            }
        });
    }
    for (int i = 0; i < 30; ++i) {
        const int status =
            show(i % 2 ? QStringLiteral("shown") : QStringLiteral("w0-%1").arg(i % 20));
        // A w0 id may not be added yet or may already be evicted, so a failed image is as valid as
        // a ready one.
        EXPECT_TRUE(status == 1 || status == 3) << status;
        provider.requestPixmap("shown", nullptr, {4, 4});
    }
    stop = true;
    // The threads refer to `pixmap` and `stop`, so they are joined before these locals go away.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(show("shown"), 1);
    EXPECT_EQ(image->width(), 20);
}

}  // namespace
