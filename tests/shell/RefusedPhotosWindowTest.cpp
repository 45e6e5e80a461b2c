// The photos a check before a render refused, found on the storyboard: their
// tiles carry a badge with the file name, and the reason on hover, until the
// photo is fixed or its slide removed.
#include "MainTestSupport.h"
#include "PreviewTestSupport.h"
#include "ViewsTestSupport.h"

#include "app/viewmodels/Convert.h"
#include "app/viewmodels/Slide.h"
#include "app/viewmodels/Storyboard.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

using namespace app_test;
using ViewModel::Slide;

class RefusedPhotosWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerViewPaths(); }

    void SetUp() override {
        rig_ = std::make_unique<MainRig>();
        ViewModel::Settings* settings = rig_->main->settingsViewModel();
        settings->setOutputFolder(qt(folder_.file("out")));
        settings->setNeedClarify(false);
        view_ = std::make_unique<ShownView>(QStringLiteral("qrc:/Qml/Main.qml"), rig_->main.get(),
                                            Mvvm::Qml::Dialog::MainWindow);
        ASSERT_TRUE(view_->waitForItem(QStringLiteral("photoGrid")));
    }
    void TearDown() override {
        view_.reset();
        rig_.reset();
    }

    ViewModel::Storyboard* storyboard() const { return rig_->main->storyboardViewModel(); }
    Slide* slide(int i) const {
        return qobject_cast<Slide*>(storyboard()->slideList()->at(i).data());
    }
    int slideCount() const { return storyboard()->slideList()->count(); }
    // The badge of the tile of slide `i` while it shows, else null.
    QQuickItem* badge(int i) const {
        QQuickItem* tile = view_->item(QStringLiteral("photo%1").arg(i));
        return tile ? findVisibleItem(tile, QStringLiteral("refusalBadge")) : nullptr;
    }
    // The file names on the badges shown, by tile.
    QStringList badgeNames() const {
        QStringList names;
        for (int i = 0; i < slideCount(); ++i) {
            QQuickItem* shown = badge(i);
            names << (shown ? findItem(shown, QStringLiteral("refusalName"))
                                  ->property("text")
                                  .toString()
                            : QString());
        }
        return names;
    }

    // "Make Slideshow", the check's refusal, and its message closed.
    void makeAndClose() {
        view_->clickItem(QStringLiteral("makeButton"));
        ASSERT_TRUE(view_->waitForMessage(QStringLiteral("Slideshow creation has failed")));
        view_->clickButton(QStringLiteral("Close"));
        ASSERT_TRUE(waitFor([&] { return !view_->item(QStringLiteral("renderScreen")); }));
    }

    corvane_test::ScratchFolder folder_{"refused-photos"};
    corvane_test::GeneratedFolder photos_{"refused-photos-photos"};
    std::unique_ptr<MainRig> rig_;
    std::unique_ptr<ShownView> view_;
};

TEST_F(RefusedPhotosWindow, RefusedPhotosAreMarkedOnTheirTilesUntilFixedOrRemoved) {
    const QString good = qt(makePlainPhoto(photos_, "red"));
    const QString spare = qt(makePlainPhoto(photos_, "green"));
    // A photo whose file goes, one cut short, one that is no photo any more.
    const struct {
        const char* name;
        const char* change;
        Slide::Refusal refusal;
        const char* reason;
    } victims[] = {
        {"victim 1.jpg", "remove", Slide::NotFound,
         "This photo can no longer be found. Put it back or remove it from the storyboard."},
        {"victim 2.jpg", "cut", Slide::Damaged,
         "This photo is damaged and cannot be read. Replace it or remove it from the storyboard."},
        {"victim 3.jpg", "garbage", Slide::Damaged,
         "This photo is damaged and cannot be read. Replace it or remove it from the storyboard."},
    };
    QStringList paths{good};
    for (const auto& v : victims) {
        const QString path = qt(folder_.file(v.name));
        ASSERT_TRUE(QFile::copy(spare, path));
        paths << path;
    }
    for (const QString& path : paths) storyboard()->addSlide(path);
    ASSERT_TRUE(waitFor([&] {
        if (slideCount() != paths.size() || storyboard()->loading()) return false;
        for (int i = 0; i < slideCount(); ++i)
            if (slide(i)->photoId().isEmpty()) return false;
        return true;
    }));
    EXPECT_EQ(badgeNames(), QStringList({"", "", "", ""})) << "no badge before a check";

    for (int i = 0; i < 3; ++i) {
        QFile file(paths[i + 1]);
        if (qstrcmp(victims[i].change, "remove") == 0) {
            ASSERT_TRUE(file.remove());
        } else if (qstrcmp(victims[i].change, "cut") == 0) {
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(file.size() / 2));
        } else {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("no longer a photo");
        }
    }
    makeAndClose();
    ASSERT_TRUE(waitFor([&] { return badge(1) && badge(2) && badge(3); }));
    EXPECT_EQ(badgeNames(), QStringList({"", "victim 1.jpg", "victim 2.jpg", "victim 3.jpg"}));

    // Each badge tells its file and why on hover, in the window's tooltip.
    QObject* tooltip = view_->root()->property("tooltip").value<QObject*>();
    ASSERT_TRUE(tooltip);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(victims[i].name);
        EXPECT_EQ(slide(i + 1)->checkRefusal(), victims[i].refusal);
        QQuickItem* shown = badge(i + 1);
        ASSERT_TRUE(shown);
        QTest::mouseMove(view_->view(),
                         shown->mapToScene(QPointF(shown->width() / 2, shown->height() / 2))
                             .toPoint());
        const QString told = QString::fromLatin1(victims[i].name) + "\n" + victims[i].reason;
        EXPECT_TRUE(waitFor([&] {
            return tooltip->property("text").toString() == told &&
                   tooltip->property("opacity").toReal() == 1.0;
        })) << tooltip->property("text").toString().toStdString();
        if (i == 0) view_->shoot(QStringLiteral("refused-tiles"));
    }
    EXPECT_EQ(slide(0)->checkRefusal(), Slide::NoRefusal);
    QTest::mouseMove(view_->view(), QPoint(2, 2));

    // The missing file back: the look for missing files clears its badge.
    ASSERT_TRUE(QFile::copy(spare, paths[1]));
    EXPECT_TRUE(waitFor([&] { return !badge(1); }));
    EXPECT_EQ(slide(1)->checkRefusal(), Slide::NoRefusal);

    // The cut photo replaced: its badge stays until the next check passes it.
    ASSERT_TRUE(QFile::remove(paths[2]));
    ASSERT_TRUE(QFile::copy(spare, paths[2]));
    EXPECT_TRUE(badge(2));
    makeAndClose();
    EXPECT_TRUE(waitFor([&] { return !badge(2); }));
    EXPECT_EQ(badgeNames(), QStringList({"", "", "", "victim 3.jpg"}));

    // Removed, its badge goes with its tile.
    storyboard()->setIndex(3);
    storyboard()->removeSlide();
    ASSERT_TRUE(waitFor([&] { return slideCount() == 3 && !view_->item(QStringLiteral("photo3")); }));
    EXPECT_EQ(badgeNames(), QStringList({"", "", ""}));
    view_->shoot(QStringLiteral("refused-tiles-fixed"));
}

}  // namespace
