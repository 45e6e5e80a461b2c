/*
 * Drives the preferences dialog through real mouse clicks and key presses, then checks both the
 * settings view model and the state of the QML items. The fixture builds a small QML scene as
 * text, loads it over the context of a host, and the tests reach items by name. The view model is
 * taken from that same host, so a test can change a setting from either side and look at the
 * other. A view has to be shown before items are looked up, and a tab has to be selected before a
 * click can land on its rows.
 */
#include "ViewsTestSupport.h"

#include "SoundServer.h"

#include "gui/Translator.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QQmlProperty>

namespace {

using namespace app_test;

// The preferences dialog over the settings view model of a host, in a plain
// window that counts its requests.
class PreferencesView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerViewPaths(); }

    void SetUp() override { clearSettings(); }

    // The flag goes into the QML text as the literal true or false. Each call replaces the harness
    // file held by the fixture, while the host stays the same, so settings carry over from one
    // view to the next within a test.
    std::unique_ptr<ShownView> show(bool beforeMake) {
        harness_ = std::make_unique<HarnessFile>(QStringLiteral(R"(
Item {
    id: root
    width: 1100
    height: 720
    property int continued: 0
    property int closed: 0
    Mvvm.Dialog { id: service }
    App.Settings {
        objectName: "preferences"
        anchors.centerIn: parent
        viewModel: dataContext.settingsViewModel
        dialog: service
        openedBeforeMake: %1
        onContinueMakeRequested: root.continued++
        onCloseRequested: root.closed++
    }
    Component.onCompleted: AmbrelGui.MessageDialog.parent = root
}
)")
                                                     .arg(beforeMake ? "true" : "false"));
        auto view = std::make_unique<ShownView>(harness_->url(), &host_);
        // A fatal assertion can't be used here, because it returns without a value and this
        // function returns the view.
        EXPECT_TRUE(view->root());
        return view;
    }

    // A property that doesn't exist also reads as 0, so a misspelt name looks like a request that
    // was never made.
    static int count(const ShownView& view, const char* name) {
        return view.root()->property(name).toInt();
    }

    // Clicks the switch of a titled switch row.
    static void toggle(const ShownView& view, const QString& name) {
        // A failed assertion here leaves only this helper; the calling test goes on.
        QQuickItem* row = view.waitForItem(name);
        ASSERT_TRUE(row) << name.toStdString();
        // The switch sits at the right end of the row, so the click goes 18 pixels in from that
        // edge and 10 below the top: in a row 400 wide, at (382, 10), mapped to scene coordinates
        // for the mouse event.
        const QPointF at = row->mapToScene(QPointF(row->width() - 18, 10));
        QTest::mouseClick(view.view(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    }

    NoSoundServer noServer_;
    ViewHost host_;
    std::unique_ptr<HarnessFile> harness_;
};

TEST_F(PreferencesView, OpensOnExportWithContinueOnlyBeforeARender) {
    const struct {
        bool beforeMake;
        int tab;
        const char* page;
    } cases[] = {{false, 0, "generalPage"}, {true, 2, "exportPage"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beforeMake);
        // The view lives for one pass of the loop, so it is gone before the next call replaces the
        // harness file.
        auto view = show(c.beforeMake);
        QQuickItem* preferences = view->item("preferences");
        ASSERT_TRUE(preferences);
        EXPECT_EQ(preferences->property("selectedTabIndex").toInt(), c.tab);
        EXPECT_TRUE(view->waitForItem(c.page));
        QQuickItem* continueButton = view->item("continueButton");
        ASSERT_TRUE(continueButton);
        EXPECT_EQ(continueButton->isVisible(), c.beforeMake);
        // The button is hidden in this case, so there is nothing to click.
        if (!c.beforeMake) continue;
        view->screenshot("preferences-export");
        view->click(continueButton);
        EXPECT_EQ(count(*view, "continued"), 1);
        // One click has to raise both requests, once each: continue and close.
        EXPECT_EQ(count(*view, "closed"), 1);
    }
}

TEST_F(PreferencesView, SwitchesWriteTheirPreferenceAndFollowIt) {
    auto view = show(false);
    ViewModel::Settings& settings = *host_.settings;
    // General, then Effects.
    const struct {
        const char* name;
        int tab;
        std::function<bool()> read;
        std::function<void(bool)> write;
    } cases[] = {
        {"soundSwitch", 0, [&] { return settings.soundEnabled(); },
         [&](bool on) { settings.setSoundEnabled(on); }},
        {"needClarifySwitch", 0, [&] { return settings.needClarify(); },
         [&](bool on) { settings.setNeedClarify(on); }},
        {"audioDurationSwitch", 1, [&] { return settings.useAudioDuration(); },
         [&](bool on) { settings.setUseAudioDuration(on); }},
        {"kenBurnsSwitch", 1, [&] { return settings.useKenBurns(); },
         [&](bool on) { settings.setUseKenBurns(on); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->clickItem(QStringLiteral("tab%1").arg(c.tab));
        const bool before = c.read();
        toggle(*view, c.name);
        EXPECT_EQ(c.read(), !before);
        // Writing the old value back through the model checks the other direction: a switch that
        // assigned its own checked state on the click would have lost its binding and would stay
        // at the clicked value.
        c.write(before);
        QQuickItem* row = view->item(c.name);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->property("checked").toBool(), before) << "the switch follows the model";
    }

    // Face detection is offered only with the Ken Burns effect.
    settings.setUseKenBurns(false);
    // The loop ended on tab 1. Setting the effect off and then on makes the check independent of
    // its initial value.
    EXPECT_FALSE(view->item("faceDetectionSwitch")->isEnabled());
    settings.setUseKenBurns(true);
    EXPECT_TRUE(view->item("faceDetectionSwitch")->isEnabled());
    // The display duration is set by the music while it decides the length.
    settings.setUseAudioDuration(true);
    EXPECT_FALSE(view->item("slideDurationSlider")->isEnabled());
}

TEST_F(PreferencesView, SliderStepsAreStoredWithTwoDecimals) {
    auto view = show(false);
    ViewModel::Settings& settings = *host_.settings;
    // Fixed starting values make the expected results computable, and the slide duration slider is
    // disabled while the music decides the length.
    settings.setUseAudioDuration(false);
    settings.setSlideDuration(4.0);
    settings.setTransitionDuration(0.0);
    view->clickItem(QStringLiteral("tab1"));

    // Keys move a slider by its steps: 3 x 0.1 is not 0.3 in doubles.
    const struct {
        const char* slider;
        std::function<double()> read;
        int steps;
        double expected;
    } cases[] = {
        {"transitionDurationSlider", [&] { return settings.transitionDuration(); }, 3, 0.3},
        {"slideDurationSlider", [&] { return settings.slideDuration(); }, 3, 5.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        QQuickItem* row = view->waitForItem(c.slider);
        ASSERT_TRUE(row);
        // The named item is the whole row; the keys must go to the slider inside it.
        QQuickItem* slider = findItem(row, QStringLiteral("slider"));
        ASSERT_TRUE(slider);
        slider->forceActiveFocus();
        for (int i = 0; i < c.steps; ++i) QTest::keyClick(view->view(), Qt::Key_Right);
        // The comparison is exact on purpose: adding 0.1 three times gives 0.30000000000000004,
        // which fails against 0.3. The other case goes from 4.0 to 5.5, three steps of 0.5.
        EXPECT_EQ(c.read(), c.expected);
    }
}

TEST_F(PreferencesView, ExportFieldsWriteWhenEditingEndsAndBrowseChoosesAFolder) {
    auto view = show(true);
    ViewModel::Settings& settings = *host_.settings;
    corvane_test::ScratchFolder folder("views-output");
    const QString chosen = qt(folder.file("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));

    QQuickItem* name = view->waitForItem(QStringLiteral("slideshowNameField"));
    ASSERT_TRUE(name);
    view->click(name);
    // Selects the existing text so that typing replaces it.
    QTest::keyClick(view->view(), Qt::Key_A, Qt::ControlModifier);
    view->type(QStringLiteral("Holiday"));
    EXPECT_NE(settings.slideshowName(), QStringLiteral("Holiday")) << "written only when done";
    QTest::keyClick(view->view(), Qt::Key_Return);
    EXPECT_EQ(settings.slideshowName(), QStringLiteral("Holiday"));

    // Set up before the click that opens the dialog; the result records whether it was shown and
    // under which title.
    const auto seen = answerFileDialog(chosen, QStringLiteral("."));
    QQuickItem* folderRow = view->item(QStringLiteral("outputFolderField"));
    ASSERT_TRUE(folderRow);
    view->click(folderRow, Qt::LeftButton);  // focus only
    // The browse button is aimed at by position, 20 pixels in from the bottom right corner of the
    // row.
    const QPointF browse =
        folderRow->mapToScene(QPointF(folderRow->width() - 20, folderRow->height() - 20));
    QTest::mouseClick(view->view(), Qt::LeftButton, Qt::NoModifier, browse.toPoint());
    ASSERT_TRUE(waitFor([&] { return seen->shown; }));
    EXPECT_EQ(seen->title, QStringLiteral("Save To"));
    EXPECT_TRUE(waitFor([&] { return settings.outputFolder() == chosen; }))
        << settings.outputFolder().toStdString();
}

TEST_F(PreferencesView, ALanguageChangeOffersToQuitAndQuitNowEndsTheEventLoop) {
    Gui::Translator::create(QStringLiteral("slideshow"), QString());
    ASSERT_TRUE(Gui::Translator::instance());
    auto view = show(false);
    // Invokes the notification by name, so the dialog reacts without a language being switched.
    QMetaObject::invokeMethod(Gui::Translator::instance(), "languageChanged");
    ASSERT_TRUE(view->waitForMessage(
        QStringLiteral("Language will be changed after the application relaunch.")));
    EXPECT_EQ(view->messageText(), QStringLiteral("Please quit and open the application again."));

    QEventLoop loop;
    // The click is queued to run once the loop below is running; a quit sent earlier would have no
    // loop to end.
    QTimer::singleShot(0, [&] { view->clickButton(QStringLiteral("Quit Now")); });
    QTimer bound;
    bound.setSingleShot(true);
    // Exit code 1 marks a timeout, which sets it apart from the 0 of a regular quit.
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    bound.start(waitMs);
    EXPECT_EQ(loop.exec(), 0) << "Quit Now did not end the event loop";
}

}  // namespace

#include "moc_ViewsTestSupport.cpp"
