/*
 * Checks how the settings view models restore, limit, store and announce their values.
 * Construction reads the keys under "Settings/" and applies once to the slideshow, so a test first
 * clears the store, plants raw values if it needs them, and only then builds a view model. After
 * that it compares getters, signals, stored keys and the records in the slideshow's applied
 * vector. Format, quality and aspect are tested together because a format can impose or replace
 * the other two. The beta flag is apart: it lives in the update manager, and the view model passes
 * it through.
 */
#include "app/viewmodels/Settings.h"

#include "apputils/SettingsViewModel.h"

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include "softwareupdate/ManagerTestSupport.h"

#include <corvane/media/video_data.h>

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace app_test;
using ViewModel::Settings;

// Reads through a new QSettings, which shares its data with other instances in the process, so a
// value just written by a view model is seen at once. A key that was not written gives an invalid
// QVariant, and several tests rely on telling that from a stored default.
QVariant stored(const QString& key) {
    return QSettings().value(QStringLiteral("Settings/") + key);
}

// Goes past the view model, so a test can plant values that no setter would write, or a marker
// that shows whether a setter wrote over it.
void storeRaw(const QString& key, const QVariant& value) {
    QSettings settings;
    settings.setValue(QStringLiteral("Settings/") + key, value);
}

// The application's folder in the user's movies folder.
QString moviesFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/") +
           QCoreApplication::applicationName();
}

QString selected(const Gui::ListModelWithIndex* list) {
    return list->index() < 0 ? QStringLiteral("<none>") : list->list().at(list->index());
}

// Looks for the exact text, so the blank at the end of "Medium " has to be given too. When the
// text is not in the list, the ASSERT leaves only this helper: the test is marked failed and goes
// on with the old selection.
void choose(Gui::ListModelWithIndex* list, const QString& text) {
    const int index = list->list().indexOf(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setIndex(index);
}

// A spy on every signal of the view model, read by signal name.
class SignalLog {
public:
    // Starts at methodOffset(), so signals inherited from base classes are not watched and asking
    // for one counts as a failure. Counting begins when the log is constructed.
    explicit SignalLog(Settings& settings) {
        const QMetaObject* meta = settings.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            names_.push_back(method.name().toStdString());
            spies_.push_back(std::make_unique<QSignalSpy>(&settings, method));
        }
    }
    // A wrong name must not pass for a signal that was not sent, so it fails the test and returns
    // -1, which no real count equals.
    int count(const std::string& name) const {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return static_cast<int>(spies_[i]->count());
        ADD_FAILURE() << "no signal " << name;
        return -1;
    }

private:
    // Two vectors in step: the spy at an index belongs to the name at the same index. A QSignalSpy
    // can be neither copied nor moved, hence the pointers.
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { clearSettings(); }

    // Passes a null manager, with which the beta flag is off and cannot be turned on. The stored
    // keys are read inside the constructor, so anything planted must come before this call.
    std::unique_ptr<Settings> make() {
        return std::make_unique<Settings>(slideshow_.front,
                                          QSharedPointer<SoftwareUpdate::Manager>());
    }

    RecordingSlideshow slideshow_;
};

TEST_F(SettingsTest, AFirstStartTakesTheDefaultsAndWritesTheMoviesFolder) {
    const auto settings = make();
    EXPECT_EQ(settings->outputFolder(), moviesFolder());
    EXPECT_EQ(stored("outputFolder").toString(), moviesFolder());
    EXPECT_FALSE(QFileInfo::exists(moviesFolder())) << "the folder is made by the first render";
    EXPECT_EQ(selected(settings->formatVideoList()), QStringLiteral("Mac OS"));
    EXPECT_EQ(selected(settings->qualityVideoList()), QStringLiteral("Medium "));
    EXPECT_EQ(selected(settings->aspectVideoList()), QStringLiteral("4 : 3"));
    EXPECT_EQ(settings->slideshowName(), QStringLiteral("My slideshow"));
    EXPECT_DOUBLE_EQ(settings->slideDuration(), 6.0);
    EXPECT_DOUBLE_EQ(settings->transitionDuration(), 1.2);
    EXPECT_TRUE(settings->needClarify());
    EXPECT_FALSE(settings->soundEnabled());
    EXPECT_FALSE(settings->useAudioDuration());
    EXPECT_TRUE(settings->useKenBurns());
    EXPECT_TRUE(settings->useFaceDetection());
    EXPECT_FALSE(settings->betaAccessEnabled());

    ASSERT_EQ(slideshow_.impl->applied.size(), 1u);
    // The record is compared as a whole, so a key too many fails as well as a missing one: format,
    // quality and output folder do not go to the engine. Values are texts, and 4 : 3 arrives with
    // all the digits of its double.
    const SettingsRecord expected{{"slide-duration", "6"}, {"transition-duration", "1.2"},
                                  {"align-to-audio", "0"}, {"ken-burns", "1"},
                                  {"face-detect", "1"},    {"frame-aspect", "1.3333333333333333"}};
    EXPECT_EQ(slideshow_.impl->applied.front(), expected);
}

TEST_F(SettingsTest, DurationSettersKeepTheirLimits) {
    enum Which { Slide, Transition };
    // Half an epsilon, about 1.1e-16. Added to 1.2 it gives the next double above, which the
    // setter must treat as the same value; the still smaller step used on 6 is lost in the
    // addition, so that case passes exactly 6.
    const double tiny = std::numeric_limits<double>::epsilon() / 2;
    // The limits, traced: a slide of 0.2 is raised to 0.5, and half of that cuts the transition
    // from 1.2 to 0.25, announced before the slide. A transition of 5 becomes 3, half of 6, and -1
    // becomes 0. Asking for 4 with 3 in place ends at 3 again but still announces and applies, so
    // being limited to the current value is not the same as setting it again.
    const struct {
        const char* name;
        double slide, transition;  // stored before construction
        Which which;
        double value;
        double slideAfter, transitionAfter;
        std::vector<std::string> emitted;
        int applies;
    } cases[] = {
        {"short slide cuts the transition first",
         6,
         1.2,
         Slide,
         0.2,
         0.5,
         0.25,
         {"transitionDurationChanged", "slideDurationChanged"},
         2},
        {"transition above half", 6, 1.2, Transition, 5, 6, 3, {"transitionDurationChanged"}, 1},
        {"negative transition", 6, 1.2, Transition, -1, 6, 0, {"transitionDurationChanged"}, 1},
        {"limited to the current value",
         6,
         3,
         Transition,
         4,
         6,
         3,
         {"transitionDurationChanged"},
         1},
        {"long slide keeps the transition", 6, 1.2, Slide, 8, 8, 1.2, {"slideDurationChanged"}, 1},
        {"slide within rounding", 6, 1.2, Slide, 6 + 6 * tiny / 8, 6, 1.2, {}, 0},
        {"transition within rounding", 6, 1.2, Transition, 1.2 + tiny, 6, 1.2, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        storeRaw(QStringLiteral("slideDuration"), c.slide);
        storeRaw(QStringLiteral("transitionDuration"), c.transition);
        RecordingSlideshow slideshow;
        Settings settings(slideshow.front, {});
        ASSERT_DOUBLE_EQ(settings.transitionDuration(), c.transition);
        // Drops the record made by construction; what is counted later comes from the setter
        // alone.
        slideshow.impl->applied.clear();
        // Both signals write into one vector, since two separate spies could count them but not
        // tell which came first.
        std::vector<std::string> order;
        QObject::connect(&settings, &Settings::slideDurationChanged,
                         [&] { order.push_back("slideDurationChanged"); });
        QObject::connect(&settings, &Settings::transitionDurationChanged,
                         [&] { order.push_back("transitionDurationChanged"); });

        if (c.which == Slide)
            settings.setSlideDuration(c.value);
        else
            settings.setTransitionDuration(c.value);

        EXPECT_DOUBLE_EQ(settings.slideDuration(), c.slideAfter);
        EXPECT_DOUBLE_EQ(settings.transitionDuration(), c.transitionAfter);
        EXPECT_EQ(order, c.emitted);
        ASSERT_EQ(static_cast<int>(slideshow.impl->applied.size()), c.applies);
        EXPECT_DOUBLE_EQ(stored("slideDuration").toDouble(), c.slideAfter);
        EXPECT_DOUBLE_EQ(stored("transitionDuration").toDouble(), c.transitionAfter);
        // The rounding cases apply nothing, so there is no last record to read. Where there are
        // two applies, only the last has to hold both final values.
        if (c.applies > 0) {
            const SettingsRecord& last = slideshow.impl->applied.back();
            EXPECT_DOUBLE_EQ(std::stod(last.at("slide-duration")), c.slideAfter);
            EXPECT_DOUBLE_EQ(std::stod(last.at("transition-duration")), c.transitionAfter);
        }
    }
}

TEST_F(SettingsTest, SwitchesAndTextsAreStoredAndOnlyEffectsApply) {
    const auto settings = make();
    // The view model is shared by the cases, so a change stays in place for the next ones. The
    // setters are lambdas without captures, which convert to plain function pointers.
    const struct {
        const char* key;
        void (*set)(Settings&);
        const char* engineKey;  // null: no apply
        const char* engineValue;
        QVariant storedValue;
    } cases[] = {
        {"soundEnabled", [](Settings& s) { s.setSoundEnabled(true); }, nullptr, nullptr, true},
        {"needClarify", [](Settings& s) { s.setNeedClarify(false); }, nullptr, nullptr, false},
        {"useAudioDuration", [](Settings& s) { s.setUseAudioDuration(true); }, "align-to-audio",
         "1", true},
        {"useKenBurns", [](Settings& s) { s.setUseKenBurns(false); }, "ken-burns", "0", false},
        {"useFaceDetection", [](Settings& s) { s.setUseFaceDetection(false); }, "face-detect", "0",
         false},
        {"slideshowName", [](Settings& s) { s.setSlideshowName(QStringLiteral("Summer")); },
         nullptr, nullptr, QStringLiteral("Summer")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string signal = std::string(c.key) + "Changed";
        SignalLog log(*settings);
        slideshow_.impl->applied.clear();

        c.set(*settings);
        EXPECT_EQ(log.count(signal), 1);
        EXPECT_EQ(stored(QString::fromLatin1(c.key)), c.storedValue);
        if (c.engineKey) {
            ASSERT_EQ(slideshow_.impl->applied.size(), 1u);
            EXPECT_EQ(slideshow_.impl->applied.back().at(c.engineKey), c.engineValue);
        } else {
            EXPECT_TRUE(slideshow_.impl->applied.empty());
        }

        // A marker in place of the stored value: had the second call written anything, the marker
        // would be gone.
        storeRaw(QString::fromLatin1(c.key), QStringLiteral("untouched"));
        c.set(*settings);
        EXPECT_EQ(log.count(signal), 1) << "the same value again does nothing";
        EXPECT_EQ(stored(QString::fromLatin1(c.key)).toString(), QStringLiteral("untouched"));
        EXPECT_LE(slideshow_.impl->applied.size(), 1u);
    }
}

TEST_F(SettingsTest, AnEmptyOutputFolderMeansTheMoviesFolderAndEveryWriteIsStored) {
    const auto settings = make();
    QSignalSpy changed(settings.get(), &Settings::outputFolderChanged);
    slideshow_.impl->applied.clear();

    settings->setOutputFolder(QStringLiteral("/somewhere/videos"));
    EXPECT_EQ(settings->outputFolder(), QStringLiteral("/somewhere/videos"));
    EXPECT_EQ(stored("outputFolder").toString(), QStringLiteral("/somewhere/videos"));

    // Unlike the switches, the folder is written and announced even when the same value is set
    // again, so the stale text is replaced. The three setter calls in this test give three
    // signals.
    storeRaw(QStringLiteral("outputFolder"), QStringLiteral("stale"));
    settings->setOutputFolder(QStringLiteral("/somewhere/videos"));
    EXPECT_EQ(stored("outputFolder").toString(), QStringLiteral("/somewhere/videos"));

    // An empty folder is not kept as empty: the getter and the store both get the full default
    // path.
    settings->setOutputFolder(QString());
    EXPECT_EQ(settings->outputFolder(), moviesFolder());
    EXPECT_EQ(stored("outputFolder").toString(), moviesFolder());
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(slideshow_.impl->applied.empty());
}

// Every key changed, stored through the settings file, and read back by a
// second view model.
TEST_F(SettingsTest, ASecondConstructionRestoresEveryKey) {
    {
        // The values set here differ from the first-start defaults in every key, so one that was
        // not restored shows up. The transition of 0.75 stays under half of the 3.5 slide, so
        // neither duration is limited.
        const auto first = make();
        first->setSlideDuration(3.5);
        first->setTransitionDuration(0.75);
        first->setUseAudioDuration(true);
        first->setUseKenBurns(false);
        first->setUseFaceDetection(false);
        first->setNeedClarify(false);
        first->setSoundEnabled(true);
        first->setSlideshowName(QStringLiteral("Holiday"));
        first->setOutputFolder(QStringLiteral("/data/films"));
        // The format goes first because a format can impose quality and aspect; YouTube Video
        // leaves both lists open.
        choose(first->formatVideoList(), QStringLiteral("YouTube Video"));
        choose(first->qualityVideoList(), QStringLiteral("High"));
        choose(first->aspectVideoList(), QStringLiteral("16 : 9"));
    }
    // The file as written, read back from disk rather than from the
    // process's cache of it.
    const QString path = QSettings().fileName();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    // Clear first, then put the bytes back and close the file. The other way round, the clear
    // would remove what is to be restored.
    clearSettings();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(written);
    file.close();

    RecordingSlideshow slideshow;
    Settings second(slideshow.front, {});
    EXPECT_DOUBLE_EQ(second.slideDuration(), 3.5);
    EXPECT_DOUBLE_EQ(second.transitionDuration(), 0.75);
    EXPECT_TRUE(second.useAudioDuration());
    EXPECT_FALSE(second.useKenBurns());
    EXPECT_FALSE(second.useFaceDetection());
    EXPECT_FALSE(second.needClarify());
    EXPECT_TRUE(second.soundEnabled());
    EXPECT_EQ(second.slideshowName(), QStringLiteral("Holiday"));
    EXPECT_EQ(second.outputFolder(), QStringLiteral("/data/films"));
    EXPECT_EQ(selected(second.formatVideoList()), QStringLiteral("YouTube Video"));
    EXPECT_EQ(selected(second.qualityVideoList()), QStringLiteral("High"));
    EXPECT_EQ(selected(second.aspectVideoList()), QStringLiteral("16 : 9"));
    ASSERT_EQ(slideshow.impl->applied.size(), 1u);
    EXPECT_EQ(slideshow.impl->applied.front().at("frame-aspect"), "1.7777777777777777");
    EXPECT_EQ(slideshow.impl->applied.front().at("slide-duration"), "3.5");
}

TEST_F(SettingsTest, GarbageKeysComeBackAsDefaultsOrWithinLimits) {
    // NaN compares false with every number, so a limit written as plain comparisons can let it
    // through. It has to be dropped like a value that is not there.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::vector<std::pair<QString, QVariant>> stored;
        // A bad duration ends in one of two ways. A finite number that is too small is raised: a
        // slide of 0 becomes 0.5, and the default transition of 1.2 is cut to half of it, 0.25. A
        // text, a value that is not finite or a slide above 3600 is dropped for the default, so
        // 1e308 gives 6, not 3600. Exactly 3600 is still taken, with 1800 as its half.
        double slide, transition;
        // A number without a list entry falls back to the default entry. A text reads as 0, which
        // is a valid value for format and quality, so they come out as Windows and Low; for the
        // aspect 0 matches no ratio, and 4 : 3 is selected.
        const char *format, *quality, *aspect;
    } cases[] = {
        {"zero slide", {{"slideDuration", 0}}, 0.5, 0.25, "Mac OS", "Medium ", "4 : 3"},
        {"negative slide and transition",
         {{"slideDuration", -4}, {"transitionDuration", -1}},
         0.5,
         0,
         "Mac OS",
         "Medium ",
         "4 : 3"},
        {"not numbers",
         {{"slideDuration", "long"}, {"transitionDuration", "short"}},
         6,
         1.2,
         "Mac OS",
         "Medium ",
         "4 : 3"},
        {"not finite",
         {{"slideDuration", nan}, {"transitionDuration", inf}},
         6,
         1.2,
         "Mac OS",
         "Medium ",
         "4 : 3"},
        {"beyond an hour per photo",
         {{"slideDuration", 1e308}, {"transitionDuration", 1e300}},
         6,
         1.2,
         "Mac OS",
         "Medium ",
         "4 : 3"},
        {"an hour per photo",
         {{"slideDuration", 3600}, {"transitionDuration", 1800}},
         3600,
         1800,
         "Mac OS",
         "Medium ",
         "4 : 3"},
        {"transition over half the slide",
         {{"slideDuration", 2}, {"transitionDuration", 1.5}},
         2,
         1,
         "Mac OS",
         "Medium ",
         "4 : 3"},
        {"values in no list",
         {{"format", 42}, {"quality", 9}, {"aspect", 2.5}},
         6,
         1.2,
         "Mac OS",
         "Medium ",
         "4 : 3"},
        {"negative positions",
         {{"format", -1}, {"quality", -1}, {"aspect", -1}},
         6,
         1.2,
         "Mac OS",
         "Medium ",
         "4 : 3"},
        {"a format no list entry stands for",
         {{"format", 8}},
         6,
         1.2,
         "Mac OS",
         "Medium ",
         "4 : 3"},
        {"texts count as 0",
         {{"format", "wide"}, {"quality", "best"}, {"aspect", "wide"}},
         6,
         1.2,
         "Windows",
         "Low",
         "4 : 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearSettings();
        for (const auto& entry : c.stored) storeRaw(entry.first, entry.second);
        RecordingSlideshow slideshow;
        Settings settings(slideshow.front, {});
        EXPECT_DOUBLE_EQ(settings.slideDuration(), c.slide);
        EXPECT_DOUBLE_EQ(settings.transitionDuration(), c.transition);
        EXPECT_EQ(selected(settings.formatVideoList()), QString::fromLatin1(c.format));
        EXPECT_EQ(selected(settings.qualityVideoList()), QString::fromLatin1(c.quality));
        EXPECT_EQ(selected(settings.aspectVideoList()), QString::fromLatin1(c.aspect));
        // The limits are in force before the engine hears of the values: there is one apply, and
        // it already holds the limited slide duration.
        ASSERT_EQ(slideshow.impl->applied.size(), 1u);
        EXPECT_DOUBLE_EQ(std::stod(slideshow.impl->applied.front().at("slide-duration")), c.slide);
        EXPECT_FALSE(settings.presetName().isEmpty());
    }
}

TEST_F(SettingsTest, AStoredDurationThatIsSkippedIsNamedInTheLog) {
    storeRaw(QStringLiteral("slideDuration"), 1e308);
    storeRaw(QStringLiteral("transitionDuration"), QStringLiteral("short"));
    // The capture has to exist before the view model, as the keys are read and the warnings
    // written in the constructor.
    corvane_test::LogCapture capture;
    RecordingSlideshow slideshow;
    Settings settings(slideshow.front, {});
    EXPECT_DOUBLE_EQ(settings.slideDuration(), 6);
    QStringList warnings;
    // Collects the messages of severity 3; each of the two keys must be named by exactly one of
    // them.
    for (const auto& record : capture.records())
        if (record.severity == 3) warnings << QString::fromStdString(record.message);
    for (const char* key : {"Settings/slideDuration", "Settings/transitionDuration"})
        EXPECT_EQ(warnings.filter(QString::fromLatin1(key)).size(), 1) << key;
}

// The engine's timeline and picture follow apply: three slides last three
// slide durations, and the frames take the output aspect.
TEST_F(SettingsTest, ApplyShapesTheSlideshow) {
    for (int i = 0; i < 3; ++i) slideshow_.front->add_slide();
    // The picture height comes from the preview or the render, not from here.
    slideshow_.front->apply_settings(corvane::media_settings::create()->set("frame-height", "360"));
    const auto settings = make();
    corvane::media::video_source* video = slideshow_.front->av_source()->video_source();
    ASSERT_NE(video, nullptr);

    // The timeline counts in milliseconds: three slides of 2 s make 6000, of 3.5 s 10500. The
    // transitions do not shorten it.
    settings->setSlideDuration(2);
    EXPECT_NEAR(video->duration(), 6000, 1);
    settings->setSlideDuration(3.5);
    EXPECT_NEAR(video->duration(), 10500, 1);

    // The cases run in order on one view model. The last one finds Windows at 16 : 9 although it
    // was left at 4 : 3, because the 1 : 2 of the iPhone before it is replaced by 16 : 9 and the
    // earlier Windows choice is not remembered. A null aspect leaves the list as the change of
    // format set it.
    const struct {
        const char* format;
        const char* aspect;  // chosen before the format, when the lists allow it
        double ratio;
    } cases[] = {{"Mac OS", "16 : 9", 16.0 / 9.0}, {"Windows", "4 : 3", 4.0 / 3.0},
                 {"iPhone", nullptr, 0.5},         {"iPad", nullptr, 4.0 / 3.0},
                 {"iPhone", nullptr, 0.5},         {"Windows", nullptr, 16.0 / 9.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.aspect ? std::string(" ") + c.aspect : ""));
        choose(settings->formatVideoList(), QString::fromLatin1(c.format));
        if (c.aspect) choose(settings->aspectVideoList(), QString::fromLatin1(c.aspect));
        const auto format = video->format();
        ASSERT_TRUE(format);
        // Without the cast the division would be between whole numbers, and 16 : 9 would come out
        // as 1.
        EXPECT_NEAR(static_cast<double>(format->width()) / format->height(), c.ratio, 0.01);
    }
}

using OutputChoicesTest = SettingsTest;

// The aspect list depends on the format: it has two entries on a first start and gets 1 : 2 as a
// third with the iPhone. Comparing whole lists fixes the order as well as the texts.
TEST_F(OutputChoicesTest, ListsHoldTheirEntriesInOrder) {
    const auto settings = make();
    EXPECT_EQ(settings->qualityVideoList()->list(), QStringList({"Low", "Medium ", "High"}));
    EXPECT_EQ(settings->aspectVideoList()->list(), QStringList({"16 : 9", "4 : 3"}));
    choose(settings->formatVideoList(), QStringLiteral("iPhone"));
    EXPECT_EQ(settings->aspectVideoList()->list(), QStringList({"16 : 9", "4 : 3", "1 : 2"}));
    EXPECT_EQ(settings->formatVideoList()->list(),
              QStringList({"Windows", "Mac OS", "iPhone", "iPad", "YouTube Video", "Facebook Video",
                           "4K Ultra HD Standart"}));
}

TEST_F(OutputChoicesTest, AFormatGivesPresetExtensionHintAndImposedChoices) {
    // Quality and aspect are chosen before the format under test, so the last two columns show
    // what the format did to them. Open formats leave them alone; iPhone, iPad and 4K impose their
    // own, as when Low and 16 : 9 become High and 1 : 2. The hint follows from the result: YouTube
    // Video at medium and 4 : 3 is 720 high and 720 x 4 / 3 = 960 wide.
    const struct {
        const char *format, *quality, *aspect;  // quality and aspect chosen first
        const char *preset, *extension;
        bool enabled;
        const char* hint;
        const char *qualityAfter, *aspectAfter;
    } cases[] = {
        {"Windows", "Low", "4 : 3", "windows-low", ".avi", true,
         "Video: 640x480, MPEG4, Audio: MP3", "Low", "4 : 3"},
        {"Windows", "High", "16 : 9", "windows-high", ".avi", true,
         "Video: 1920x1080, MPEG4, Audio: MP3", "High", "16 : 9"},
        {"Mac OS", "High", "16 : 9", "mac-high", ".mp4", true, "Video: 1920x1080, H264, Audio: AAC",
         "High", "16 : 9"},
        {"Mac OS", "Medium ", "16 : 9", "mac-medium", ".mp4", true,
         "Video: 1280x720, H264, Audio: AAC", "Medium ", "16 : 9"},
        {"Mac OS", "Low", "16 : 9", "mac-low", ".mp4", true, "Video: 852x480, H264, Audio: AAC",
         "Low", "16 : 9"},
        {"iPhone", "Low", "16 : 9", "iphone2021vertical", ".m4v", false,
         "Video: 960x1920, H264, Audio: AAC", "High", "1 : 2"},
        {"iPad", "Medium ", "16 : 9", "ipad2021", ".m4v", false,
         "Video: 1440x1080, H264, Audio: AAC", "High", "4 : 3"},
        {"YouTube Video", "Medium ", "4 : 3", "tube-medium", ".mp4", true,
         "Video: 960x720, H264, Audio: AAC", "Medium ", "4 : 3"},
        {"Facebook Video", "Medium ", "4 : 3", "tube-medium", ".mp4", true,
         "Video: 960x720, H264, Audio: AAC", "Medium ", "4 : 3"},
        {"Facebook Video", "Low", "16 : 9", "tube-low", ".mp4", true,
         "Video: 852x480, H264, Audio: AAC", "Low", "16 : 9"},
        {"4K Ultra HD Standart", "Low", "4 : 3", "mac-4k", ".mp4", false,
         "Video: 3840x2160, H264, Audio: AAC", "High", "16 : 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + c.quality + ", " + c.aspect);
        clearSettings();
        RecordingSlideshow slideshow;
        Settings settings(slideshow.front, {});
        // Windows leaves both lists open, so the pair a case asks for can be selected from here.
        choose(settings.formatVideoList(), QStringLiteral("Windows"));
        choose(settings.qualityVideoList(), QString::fromLatin1(c.quality));
        choose(settings.aspectVideoList(), QString::fromLatin1(c.aspect));
        // Set up after the preparing choices, so the spies count only the one change of format
        // below.
        QSignalSpy hint(&settings, &Settings::qualityHintChanged);
        QSignalSpy enabled(&settings, &Settings::aspectQualitySettingsEnabledChanged);
        QSignalSpy extension(&settings, &Settings::fileExtentionChanged);

        choose(settings.formatVideoList(), QString::fromLatin1(c.format));

        EXPECT_EQ(settings.presetName(), QString::fromLatin1(c.preset));
        EXPECT_EQ(settings.fileExtension(), QString::fromLatin1(c.extension));
        EXPECT_EQ(settings.aspectQualitySettingsEnabled(), c.enabled);
        EXPECT_EQ(settings.qualityHint(), QString::fromLatin1(c.hint));
        EXPECT_EQ(selected(settings.qualityVideoList()), QString::fromLatin1(c.qualityAfter));
        EXPECT_EQ(selected(settings.aspectVideoList()), QString::fromLatin1(c.aspectAfter));
        // Choosing Windows again is no change, so extension and enabled state stay unannounced.
        // Another format gives one signal for each of them, even where the enabled state stays
        // true as with Mac OS, and at least one for the hint.
        const bool changed = std::string(c.format) != "Windows";
        EXPECT_EQ(extension.count(), changed ? 1 : 0);
        EXPECT_EQ(enabled.count(), changed ? 1 : 0);
        EXPECT_GE(hint.count(), changed ? 1 : 0);
        // A list left at its default entry has not been written.
        EXPECT_EQ(stored("format").toInt(), settings.format());
        // A missing key is read as the default that the view model itself assumes, Medium and 4 :
        // 3.
        EXPECT_EQ(stored("quality").isValid() ? stored("quality").toInt() : Settings::MediumQuality,
                  settings.quality());
        EXPECT_DOUBLE_EQ(stored("aspect").isValid() ? stored("aspect").toDouble() : 4.0 / 3.0,
                         settings.aspect());
        // The expected ratio is worked out from the text in the table, not from aspect(), so a
        // value wrong in both places would still be noticed.
        EXPECT_EQ(slideshow.impl->applied.back().at("frame-aspect"),
                  std::string(c.aspectAfter) == "16 : 9"  ? "1.7777777777777777"
                  : std::string(c.aspectAfter) == "4 : 3" ? "1.3333333333333333"
                                                          : "0.5");
    }
}

// "1 : 2" belongs to the iPhone: a format with open lists never keeps it,
// whether it was left selected or stored.
TEST_F(OutputChoicesTest, APortraitAspectDoesNotFollowTheIPhoneIntoAnotherFormat) {
    const struct {
        const char *format, *preset, *hint;
    } cases[] = {
        {"Windows", "windows-high", "Video: 1920x1080, MPEG4, Audio: MP3"},
        {"Mac OS", "mac-high", "Video: 1920x1080, H264, Audio: AAC"},
        {"YouTube Video", "tube-high", "Video: 1920x1080, H264, Audio: AAC"},
        {"Facebook Video", "tube-high", "Video: 1920x1080, H264, Audio: AAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        clearSettings();
        RecordingSlideshow slideshow;
        Settings settings(slideshow.front, {});
        // The iPhone imposes 1 : 2 together with High. Only the aspect is exchanged on leaving it;
        // High is kept, which is why the expected presets end in -high.
        choose(settings.formatVideoList(), QStringLiteral("iPhone"));
        ASSERT_EQ(selected(settings.aspectVideoList()), QStringLiteral("1 : 2"));

        choose(settings.formatVideoList(), QString::fromLatin1(c.format));
        EXPECT_EQ(settings.aspectVideoList()->list(), QStringList({"16 : 9", "4 : 3"}));
        // The replacement is 16 : 9, not the 4 : 3 that a first start selects.
        EXPECT_EQ(selected(settings.aspectVideoList()), QStringLiteral("16 : 9"));
        EXPECT_EQ(selected(settings.qualityVideoList()), QStringLiteral("High"));
        EXPECT_EQ(settings.presetName(), QString::fromLatin1(c.preset));
        EXPECT_EQ(settings.qualityHint(), QString::fromLatin1(c.hint));
        EXPECT_DOUBLE_EQ(stored("aspect").toDouble(), 16.0 / 9.0);
        EXPECT_EQ(slideshow.impl->applied.back().at("frame-aspect"), "1.7777777777777777");
    }

    // Stored by an earlier version: the portrait aspect with a desktop format.
    clearSettings();
    storeRaw(QStringLiteral("format"), static_cast<int>(Settings::WindowsFormat));
    // A ratio known from the iPhone's list is treated differently from one in no list: a stored
    // 2.5 gives the default 4 : 3, while 0.5 becomes 16 : 9. The correction reaches the list and
    // the engine but not the store, where 0.5 stays.
    storeRaw(QStringLiteral("aspect"), 0.5);
    RecordingSlideshow slideshow;
    Settings settings(slideshow.front, {});
    EXPECT_EQ(selected(settings.aspectVideoList()), QStringLiteral("16 : 9"));
    EXPECT_EQ(slideshow.impl->applied.back().at("frame-aspect"), "1.7777777777777777");
    EXPECT_DOUBLE_EQ(stored("aspect").toDouble(), 0.5) << "restoring writes nothing";
}

TEST_F(OutputChoicesTest, LeavingAFormatThatImposedChoicesKeepsThem) {
    const auto settings = make();
    choose(settings->formatVideoList(), QStringLiteral("4K Ultra HD Standart"));
    EXPECT_FALSE(settings->aspectQualitySettingsEnabled());

    // Going back opens the lists again but does not bring back the Medium and 4 : 3 of the first
    // start, so the preset is mac-high, not mac-medium.
    choose(settings->formatVideoList(), QStringLiteral("Mac OS"));
    EXPECT_TRUE(settings->aspectQualitySettingsEnabled());
    EXPECT_EQ(selected(settings->qualityVideoList()), QStringLiteral("High"));
    EXPECT_EQ(selected(settings->aspectVideoList()), QStringLiteral("16 : 9"));
    EXPECT_EQ(settings->presetName(), QStringLiteral("mac-high"));
    EXPECT_EQ(settings->qualityHint(), QStringLiteral("Video: 1920x1080, H264, Audio: AAC"));
}

// A derived preferences view model as the family's applications make one:
// its restorer records the beta flag it finds in place, and its constructor
// counts the base's signal before restoring.
class DerivedSettings : public AppUtils::Qml::SettingsViewModel {
public:
    // restore() is called here because a virtual call made from a base constructor would not reach
    // this class's createRestorer(). Connecting first means that a signal sent while restoring
    // would be counted.
    explicit DerivedSettings(const QSharedPointer<SoftwareUpdate::Manager>& manager)
        : AppUtils::Qml::SettingsViewModel(manager) {
        connect(this, &SettingsViewModel::betaAccessEnabledChanged, [this] { ++announced; });
        restore();
    }
    int announced = 0;
    // Gets one entry for each derived Restorer built, with the flag as it stood at that moment.
    std::vector<bool> seenByDerivedRestorer;

protected:
    class Restorer : public AppUtils::Qml::SettingsViewModel::Restorer {
    public:
        // The base Restorer is constructed before this body runs, so the flag read here is the one
        // the base has already put in place.
        Restorer(QSettings& settings, DerivedSettings& model)
            : AppUtils::Qml::SettingsViewModel::Restorer(settings, model) {
            model.seenByDerivedRestorer.push_back(model.betaAccessEnabled());
        }
    };
    std::unique_ptr<AppUtils::Qml::SettingsViewModel::Restorer> createRestorer(
        QSettings& settings) override {
        return std::make_unique<Restorer>(settings, *this);
    }
};

// The rig and its manager are new for each test but shared by the cases inside one, so a case has
// to set the manager's flag itself.
class SharedSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { clearSettings(); }
    softwareupdate_test::ManagerRig rig_;
};

TEST_F(SharedSettingsTest, RestoringHandsTheStoredFlagToTheManagerSilently) {
    // The manager starts with the opposite of the expected flag in each case, so a value that was
    // not handed over cannot pass by luck. A missing key counts as off and turns off a manager
    // that was on.
    const struct {
        QVariant stored;  // invalid: no key
        bool managerBefore;
        bool expected;
    } cases[] = {{QVariant(), true, false}, {true, false, true}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        clearSettings();
        if (c.stored.isValid()) storeRaw(QStringLiteral("betaAccessEnabled"), c.stored);
        rig_.manager->setBetaAccessEnabled(c.managerBefore);

        DerivedSettings settings(rig_.manager);
        EXPECT_EQ(rig_.manager->betaAccessEnabled(), c.expected);
        EXPECT_EQ(settings.betaAccessEnabled(), c.expected);
        EXPECT_EQ(settings.announced, 0);
        // The single element also shows that the derived restorer was built just once.
        EXPECT_EQ(settings.seenByDerivedRestorer, std::vector<bool>{c.expected})
            << "the derived keys are read after the base's";
        EXPECT_EQ(stored("betaAccessEnabled"), c.stored) << "restoring writes nothing";
    }
}

TEST_F(SharedSettingsTest, TheSetterGoesToTheManagerAnnouncesAndStores) {
    Settings settings(makeSlideshow(), rig_.manager);
    ASSERT_FALSE(settings.betaAccessEnabled());
    QSignalSpy announced(&settings, &Settings::betaAccessEnabledChanged);

    settings.setBetaAccessEnabled(true);
    EXPECT_TRUE(rig_.manager->betaAccessEnabled());
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(stored("betaAccessEnabled"), QVariant(true));

    storeRaw(QStringLiteral("betaAccessEnabled"), QStringLiteral("untouched"));
    settings.setBetaAccessEnabled(true);
    EXPECT_EQ(announced.count(), 1) << "the same value does nothing";
    EXPECT_EQ(stored("betaAccessEnabled").toString(), QStringLiteral("untouched"));

    // Changed past the view model: the getter follows at once, since it asks the manager, but no
    // signal is sent.
    rig_.manager->setBetaAccessEnabled(false);
    EXPECT_FALSE(settings.betaAccessEnabled()) << "the manager holds the flag";
    EXPECT_EQ(announced.count(), 1);

    // The manager is off again, so true counts as a change although it was the last value set
    // through the view model. With the false after it, the total rises from 1 to 3.
    settings.setBetaAccessEnabled(true);
    settings.setBetaAccessEnabled(false);
    EXPECT_EQ(announced.count(), 3);
    EXPECT_EQ(stored("betaAccessEnabled"), QVariant(false));
}

TEST_F(SharedSettingsTest, WithoutAManagerTheFlagIsOffAndStaysOff) {
    const auto settings =
        std::make_unique<Settings>(makeSlideshow(), QSharedPointer<SoftwareUpdate::Manager>());
    QSignalSpy announced(settings.get(), &Settings::betaAccessEnabledChanged);
    // With no manager to hold the flag, the setter drops the value: nothing is announced or
    // written, so the store does not show a state that was never taken on.
    settings->setBetaAccessEnabled(true);
    EXPECT_FALSE(settings->betaAccessEnabled());
    EXPECT_EQ(announced.count(), 0);
    EXPECT_FALSE(stored("betaAccessEnabled").isValid());
}

}  // namespace
