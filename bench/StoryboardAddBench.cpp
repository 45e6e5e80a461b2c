// Adding a large folder to the storyboard: how long addSlide holds the
// caller (at most a second, then the rest comes as it is found), how long the
// slides take to settle, and the longest stretch the GUI thread did not turn
// its event loop after addSlide returned (a 5 ms timer measures the gaps),
// for folders of 1 000, 3 000, 5 000 and 20 000 files, each added in time and
// added late (once the window's one-second wait of its turn is spent, so that
// its look answers after it). Most files are no photos and drop out again,
// named; one in a hundred is a small photo that opens. The longest stretch
// should hardly grow with the folder, and be the same either way.
//
//   storyboard_add_bench
#include "app/viewmodels/Storyboard.h"

#include "base/ImageProvider.h"

#include <corvane/media_settings.h>
#include <corvane/slideshow2/slideshow.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

corvane::media::slideshow2::slideshow_ptr makeSlideshow() {
    corvane::media_settings_ptr settings = corvane::media_settings::create();
    settings->set("thumbnail-max-side-length", "180");
    return corvane::media::slideshow2::gil_slideshow::create(settings);
}

void run(int files, bool late) {
    QTemporaryDir folder;
    const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    image.save(photo);
    const QString tree = folder.filePath(QStringLiteral("tree"));
    QDir().mkpath(tree);
    for (int i = 0; i < files; ++i) {
        const QString path = tree + QStringLiteral("/%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        if (i % 100 == 0) {
            QFile::copy(photo, path);
        } else {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("no photo");
        }
    }

    // A storyboard of its own, not the last run's.
    QSettings().clear();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .removeRecursively();
    ViewModel::Storyboard board(
        makeSlideshow(), QSharedPointer<Base::Qml::ImageProvider>::create(Qt::IgnoreAspectRatio));
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceTick.restart()); });
    if (late) {
        // The window's wait of this turn is spent before the folder comes.
        board.addSlide(photo);
        QThread::msleep(1100);
    }
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticks.start();
    board.addSlide(tree);
    const qint64 added = clock.elapsed();
    // The add's own wait is bounded apart; what follows is measured here.
    sinceTick.restart();
    // Settled: nothing opening, and the refusals reported.
    int refused = 0;
    QObject::connect(&board, &ViewModel::Storyboard::filesRefused,
                     [&](const QVariantList& list) { refused += list.size(); });
    const int expected = files + (late ? 1 : 0);
    while (board.loading() || board.slideList()->count() + refused < expected)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf(
        "%6d files %s: addSlide returned after %5lld ms, settled after %6lld ms, "
        "%4d slides, longest GUI stretch after it %5lld ms\n",
        files, late ? "late   " : "in time", static_cast<long long>(added),
        static_cast<long long>(clock.elapsed()),
        board.slideList()->count(), static_cast<long long>(longest));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    for (int files : {1000, 3000, 5000, 20000})
        for (bool late : {false, true}) run(files, late);
    return 0;
}
