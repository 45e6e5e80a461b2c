/*
 * Drives the render view model both through its two report slots, with no render behind them, and
 * through real renders of generated photos whose files are then probed and decoded. One engine
 * slideshow is shared by the storyboard, the settings, the music and the render model, so slides
 * added in one place are what the render sees. A start first enters the check state, and only a
 * check that finds nothing wrong goes on to converting; results come back through the event loop,
 * so tests turn it with bounded waits. After a finished or failed render, reset() is needed before
 * start() acts again. Objects that receive signals are declared after the variables their handlers
 * write, so that they are destroyed first.
 */
#include "app/viewmodels/Convert.h"

#include "app/viewmodels/AlertSound.h"
#include "app/viewmodels/Music.h"
#include "app/viewmodels/Settings.h"
#include "app/viewmodels/Slide.h"
#include "app/viewmodels/Storyboard.h"
#include "app/viewmodels/UnfinishedRenders.h"

#include "../support/HeldFile.h"
#include "AnalyticsEvents.h"
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace app_test;
using corvane_test::analyticsMarkerArrived;
using corvane_test::hitsWith;
using ViewModel::Convert;
using ViewModel::Settings;
using ViewModel::Storyboard;
using Result = corvane::media::slideshow2::slideshow_produce::Result;

// Twice the ordinary wait of 60000 ms. The test whose photo goes silent during the render adds two
// file bounds to it, 120000 + 2 * 60000 = 240000 ms, since such a render ends only after its own
// waits have run out.
constexpr int kRenderWaitMs = 120000;
// How long the render waits on a photo's file before naming it.
constexpr int kFileBoundMs = 60000;

// Percent-encoded form of "Preset: mac-medium, Slides Count: 3", with %3A for the colon, %20 for a
// space and %2C for the comma. The closing ampersand ends the value, so a count of 30 would not
// match.
const char kMacMediumStart[] =
    "&ec=Make&ea=Start&el=Preset%3A%20mac-medium%2C%20Slides%20Count%3A%203&";

// The render view model with its two report slots in reach.
class ConvertProbe : public Convert {
public:
    using Convert::Convert;
    using Convert::onConversionFinished;
    using Convert::onConversionProgressChanged;
};

// What ffprobe reports of one stream.
struct StreamInfo {
    // Stays empty when the file has no stream of the kind, so comparing it with an expected codec
    // name also proves that the stream exists.
    QString codec;
    int width = 0;
    int height = 0;
    double duration = 0;
};

// `ok` says only that ffprobe ran and exited with 0. A file without sound still gives true, with
// `audio` left at its defaults.
struct ProbedFile {
    bool ok = false;
    StreamInfo video, audio;
};

// Asks ffprobe for JSON and sorts the streams by type. Should a file hold two streams of one type,
// the later one replaces the earlier.
ProbedFile probe(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_entries",
                   "stream=codec_type,codec_name,width,height,duration", "-of", "json", path});
    ProbedFile result;
    // A program that cannot be started, one that runs past the bound and one that exits with an
    // error all end here, with `ok` still false.
    if (!process.waitForFinished(waitMs) || process.exitCode() != 0) return result;
    const QJsonArray streams =
        QJsonDocument::fromJson(process.readAllStandardOutput()).object()["streams"].toArray();
    for (const QJsonValue& value : streams) {
        const QJsonObject stream = value.toObject();
        StreamInfo info{stream["codec_name"].toString(), stream["width"].toInt(),
                        stream["height"].toInt(), stream["duration"].toString().toDouble()};
        if (stream["codec_type"].toString() == QStringLiteral("video")) result.video = info;
        if (stream["codec_type"].toString() == QStringLiteral("audio")) result.audio = info;
    }
    result.ok = true;
    return result;
}

// The mean luma of the frame `at` seconds into the video at `path`, or -1.
double lumaAt(const QString& path, double at) {
    // Seeks to the time, decodes a single frame and lets the signalstats filter print its average
    // luma to standard output, where it is read back. The time is passed with three decimals, so
    // 1.5 becomes "1.500".
    QProcess process;
    process.start(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-ss", QString::number(at, 'f', 3), "-i", path, "-frames:v", "1", "-vf",
         "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f", "null", "-"});
    if (!process.waitForFinished(waitMs) || process.exitCode() != 0) return -1;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // The printed line ends in something like "YAVG=81.4". Skipping the five characters of "YAVG="
    // and cutting at the line break leaves "81.4". Without the key in the output the result is -1,
    // which fails a comparison with a brightness threshold.
    const int at_ = out.indexOf(QStringLiteral("YAVG="));
    return at_ < 0 ? -1 : out.mid(at_ + 5).section(QLatin1Char('\n'), 0, 0).toDouble();
}

// Records the completion sounds asked for while it lives.
class SoundLog {
public:
    // setPlayer() hands back the player it replaces, which is kept for the destructor. The
    // installed function captures `this`, so the object must stay where it is for as long as it is
    // installed.
    SoundLog() {
        previous_ = ViewModel::AlertSound::setPlayer(
            [this](const QString& resource) { played.push_back(resource); });
    }
    // Puts the former player back before `played` is destroyed, so no sound asked for later can
    // write into a list that is gone.
    ~SoundLog() { ViewModel::AlertSound::setPlayer(previous_); }
    std::vector<QString> played;

private:
    ViewModel::AlertSound::Player previous_;
};

// The view models of the main window over one slideshow, as the main view
// model wires them.
class ConvertTest : public ::testing::Test {
protected:
    // Stored settings are cleared before any view model exists, because a storyboard made over
    // them would restore the slides another test left. The storyboard, the settings and the render
    // model then all get the same slideshow, and the last of them also gets the other two.
    void SetUp() override {
        clearSettings();
        slideshow_ = makeSlideshow();
        provider_ = makePhotoProvider();
        storyboard_ = QSharedPointer<Storyboard>::create(slideshow_, provider_);
        settings_ =
            QSharedPointer<Settings>::create(slideshow_, QSharedPointer<SoftwareUpdate::Manager>());
        // Names the folder without making it. StartNeedsSlidesAndTheStopState relies on that when
        // it expects the folder to be absent after starts that did nothing.
        settings_->setOutputFolder(qt(folder_.file("out")));
        convert_ = std::make_unique<ConvertProbe>(slideshow_, storyboard_, settings_, provider_);
    }

    // The render model goes while the storyboard, settings and slideshow it was made with are
    // still there.
    void TearDown() override { convert_.reset(); }

    QString output(const QString& name) const { return settings_->outputFolder() + "/" + name; }

    // Starts and waits for the check of the files to end.
    void startChecked() {
        // The state must be CheckState as soon as start() returns; the outcome arrives only while
        // events are turned. An ASSERT that fails here leaves this helper but not the calling
        // test, so callers check the state they need themselves.
        convert_->start();
        ASSERT_EQ(convert_->state(), Convert::CheckState);
        ASSERT_TRUE(waitFor([&] { return convert_->state() != Convert::CheckState; }));
    }

    // The view models anew over a storyboard restored from a stored file
    // of `photos`, as at the application's start.
    void restoreStoryboard(const QStringList& photos) {
        // Releases the old models before the slideshow is replaced, the render model ahead of the
        // storyboard it was given. A caller that has music must release it beforehand and hand new
        // music to the new render model, which knows nothing of the old one.
        convert_.reset();
        storyboard_.reset();
        slideshow_ = makeSlideshow();
        const QString stored = qt(folder_.file("stored.xml"));
        QFile file(stored);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QString xml = QStringLiteral("<Slides>");
        for (const QString& photo : photos)
            xml += QStringLiteral("<Slide filePath=\"%1\" settings=\"\"/>").arg(photo);
        file.write((xml + QStringLiteral("</Slides>")).toUtf8());
        file.close();
        // The storyboard looks this entry up while it is constructed, so both the entry and the
        // closed, complete file have to be in place before the create() that follows.
        QSettings().setValue(QStringLiteral("Storyboard/slides"), stored);
        storyboard_ = QSharedPointer<Storyboard>::create(slideshow_, provider_);
        settings_ =
            QSharedPointer<Settings>::create(slideshow_, QSharedPointer<SoftwareUpdate::Manager>());
        settings_->setOutputFolder(qt(folder_.file("out")));
        convert_ = std::make_unique<ConvertProbe>(slideshow_, storyboard_, settings_, provider_);
    }

    // Engine slides without photos: enough for counting.
    void addBareSlides(int count) {
        // These slides go into the engine directly and the storyboard gets no photo for them, so
        // they serve the tests that feed the report slots or fail before rendering, not those that
        // look at pictures.
        for (int i = 0; i < count; ++i) slideshow_->add_slide();
    }

    // Members are destroyed in reverse order, so the folder with the photos and the sound log
    // outlive the view models declared below them.
    corvane_test::GeneratedFolder folder_{"app-convert"};
    SoundLog sounds_;
    corvane::media::slideshow2::slideshow_ptr slideshow_;
    QSharedPointer<Base::Qml::ImageProvider> provider_;
    QSharedPointer<Storyboard> storyboard_;
    QSharedPointer<Settings> settings_;
    std::unique_ptr<ConvertProbe> convert_;
};

TEST_F(ConvertTest, StartNeedsSlidesAndTheStopState) {
    // Spies on both signals, whose counts are added up below: a sum of 0 shows that a refused
    // start announces neither a state nor any progress.
    QSignalSpy state(convert_.get(), &Convert::stateChanged);
    QSignalSpy progress(convert_.get(), &Convert::progressChanged);
    convert_->start();
    EXPECT_EQ(convert_->state(), Convert::StopState);
    EXPECT_EQ(state.count() + progress.count(), 0);
    EXPECT_TRUE(convert_->resultPath().isEmpty());
    EXPECT_TRUE(convert_->photoId().isEmpty()) << "no slides, no photo";

    addBareSlides(1);
    // Calling the slot directly puts the model in the error state without a render. The slide
    // added above rules out the other reason to refuse, so the second start can be turned down
    // only because of the state.
    convert_->onConversionFinished(Result::result_muxer_error);
    ASSERT_EQ(convert_->state(), Convert::ErrorState);
    state.clear();
    convert_->start();
    EXPECT_EQ(convert_->state(), Convert::ErrorState);
    EXPECT_EQ(state.count() + progress.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(settings_->outputFolder()));
}

// The output folder is asked for below a plain file, where no folder can be created. The failure
// must show at the check, with the system's own words as the problem, no result path and no
// analytics event for a started render.
TEST_F(ConvertTest, AnOutputFolderBelowAFileFailsBeforeAnythingIsMade) {
    corvane_test::AnalyticsCollector collector;
    corvane_test::AnalyticsUnderTest analytics(collector.collectUrl());
    addBareSlides(2);
    const QString file = qt(folder_.file("plain-file"));
    std::ofstream(file.toStdString()) << "not a folder\n";
    settings_->setOutputFolder(file + "/videos");
    std::vector<std::string> order;
    QObject listener;  // goes before `order`
    QObject::connect(convert_.get(), &Convert::stateChanged, &listener,
                     [&] { order.push_back("state"); });
    QObject::connect(convert_.get(), &Convert::errorChanged, &listener,
                     [&] { order.push_back("error"); });

    startChecked();
    EXPECT_EQ(convert_->state(), Convert::ErrorState);
    EXPECT_EQ(convert_->error(), Convert::FailedCreateFile);
    // The first "state" is the move to the check and the second the move to the error. The error
    // is announced after the state, so a handler of stateChanged cannot count on errorChanged
    // having been sent already.
    EXPECT_EQ(order, (std::vector<std::string>{"state", "state", "error"}));
    EXPECT_EQ(convert_->outputFolder(), file + "/videos");
    EXPECT_EQ(convert_->outputProblem(), QStringLiteral("Not a directory"));
    EXPECT_TRUE(convert_->resultPath().isEmpty());
    EXPECT_EQ(convert_->progress(), 0);
    // Absence can only be claimed after waiting: the marker is awaited first, and the hits are
    // counted once it has arrived.
    ASSERT_TRUE(analyticsMarkerArrived(collector));
    EXPECT_EQ(hitsWith(collector, "&ec=Make&"), 0u) << "no event for a render that never started";
}

// Feeds each result code by its number, so that a renumbered result in the engine shows up as a
// wrong state or error here.
TEST_F(ConvertTest, ResultCodesSetTheStateAndTheErrorKind) {
    addBareSlides(1);
    // Codes 0 and 1 keep FailedUnexpected, the value reset() leaves, and send no errorChanged.
    // Code 1 sends no stateChanged either, as the model already stands at StopState. Codes 7 and
    // 11 both end as an unexpected failure.
    const struct {
        int code;
        Convert::State state;
        Convert::Error error;
        int stateSignals, errorSignals;
    } cases[] = {
        {0, Convert::DoneState, Convert::FailedUnexpected, 1, 0},
        {1, Convert::StopState, Convert::FailedUnexpected, 0, 0},
        {2, Convert::ErrorState, Convert::InvalidPreset, 1, 1},
        {3, Convert::ErrorState, Convert::FailedAudioEncoder, 1, 1},
        {4, Convert::ErrorState, Convert::FailedVideoEncoder, 1, 1},
        {5, Convert::ErrorState, Convert::FailedCreateFile, 1, 1},
        {6, Convert::ErrorState, Convert::FailedMediaMuxer, 1, 1},
        {7, Convert::ErrorState, Convert::FailedUnexpected, 1, 1},
        {8, Convert::ErrorState, Convert::FailedDiskFull, 1, 1},
        {9, Convert::ErrorState, Convert::UnreadablePhotos, 1, 1},
        {10, Convert::ErrorState, Convert::FilesNotAnswering, 1, 1},
        {11, Convert::ErrorState, Convert::FailedUnexpected, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Both spies are made after the reset because reset() sends stateChanged and errorChanged
        // itself, which would add one to each count.
        convert_->reset();
        QSignalSpy state(convert_.get(), &Convert::stateChanged);
        QSignalSpy error(convert_.get(), &Convert::errorChanged);
        convert_->onConversionFinished(static_cast<Result>(c.code));
        EXPECT_EQ(convert_->state(), c.state);
        EXPECT_EQ(convert_->error(), c.error);
        EXPECT_EQ(state.count(), c.stateSignals);
        EXPECT_EQ(error.count(), c.errorSignals);
    }
    EXPECT_TRUE(sounds_.played.empty()) << "the sound is off by default";
}

TEST_F(ConvertTest, TheSoundFollowsThePreference) {
    addBareSlides(1);
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        // The log is shared by both passes, so it is emptied first; otherwise the sound of the
        // enabled pass would be counted again in the disabled one.
        sounds_.played.clear();
        settings_->setSoundEnabled(enabled);
        convert_->reset();
        convert_->onConversionFinished(Result::result_ok);
        EXPECT_EQ(convert_->state(), Convert::DoneState);
        EXPECT_EQ(sounds_.played.size(), enabled ? 1u : 0u);
    }
    ASSERT_FALSE(ViewModel::AlertSound::resource().isEmpty());
    QFile sound(ViewModel::AlertSound::resource());
    ASSERT_TRUE(sound.open(QIODevice::ReadOnly)) << "the sound is a compiled-in resource";
    // A WAV file begins with the four letters RIFF, so this tells real sound data from an empty or
    // wrong resource without playing it.
    EXPECT_TRUE(sound.read(4) == "RIFF");
}

TEST_F(ConvertTest, ProgressCountsProcessedSlides) {
    addBareSlides(7);
    QSignalSpy index(convert_.get(), &Convert::slideIndexChanged);
    QSignalSpy progress(convert_.get(), &Convert::progressChanged);
    // The index is the share of the slides rounded down. With 7 slides, 14.2 % is 0.994 and gives
    // 0, 14.3 % is 1.001 and gives 1, 50 % is 3.5 and gives 3, and 99.9 % is 6.993 and gives 6.
    // The repeated 99.9 checks that an unchanged index is announced again.
    const struct {
        double percent;
        int slideIndex;
    } cases[] = {{0, 0}, {14.2, 0}, {14.3, 1}, {50, 3}, {99.9, 6}, {99.9, 6}, {100, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        const int before = index.count();
        convert_->onConversionProgressChanged(c.percent, corvane::media::video_data_ptr());
        EXPECT_EQ(convert_->slideIndex(), c.slideIndex);
        EXPECT_EQ(index.count(), before + 1) << "announced even when unchanged";
    }
    EXPECT_EQ(progress.count(), 7);
    // The percentage handed to the slot is not stored as the progress: without a renderer the
    // model reports 0, even after the slot was told 100.
    EXPECT_EQ(convert_->progress(), 0) << "no render is held";
    EXPECT_EQ(convert_->remainingTime(), -1);
    EXPECT_TRUE(convert_->photoId().isEmpty()) << "an empty frame is no preview";
}

TEST_F(ConvertTest, PauseActsOnlyWhileRenderingAndResetAlwaysAnnounces) {
    addBareSlides(1);
    QSignalSpy state(convert_.get(), &Convert::stateChanged);
    QSignalSpy error(convert_.get(), &Convert::errorChanged);
    // In the stop state neither call may change or announce anything, whereas the reset below
    // announces both state and error although both already have their values.
    convert_->pause();
    convert_->stop();
    EXPECT_EQ(state.count(), 0);

    convert_->reset();
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(error.count(), 1);
    EXPECT_EQ(convert_->error(), Convert::FailedUnexpected);

    // From either finished state pause() does nothing, while stop() returns to StopState with
    // exactly one signal. That also leaves the model ready for the next pass of the loop.
    for (const Result result : {Result::result_ok, Result::result_video_encoder_error}) {
        convert_->onConversionFinished(result);
        state.clear();
        convert_->pause();
        EXPECT_EQ(state.count(), 0);
        convert_->stop();
        EXPECT_EQ(convert_->state(), Convert::StopState);
        EXPECT_EQ(state.count(), 1);
    }
}

// Renders of the storyboard's photos with music, checked with ffprobe and
// a full decode.
class ConvertRender : public ConvertTest {
protected:
    // Adds three photos and four seconds of music to the base fixture. The music model is handed
    // over before its file is chosen, so the render model already knows it when the file opens.
    void SetUp() override {
        ConvertTest::SetUp();
        for (const char* name : {"one.jpg", "two.jpg", "three.jpg"})
            storyboard_->addSlide(qt(makePhoto(folder_, name)));
        music_ = QSharedPointer<ViewModel::Music>::create(slideshow_);
        convert_->setMusic(music_);
        music_->setFilePath(
            qt(folder_.make("music.mp3",
                            "ffmpeg -v error -f lavfi -i sine=frequency=330:sample_rate=44100:"
                            "duration=4 -ac 2 -c:a libmp3lame -y {out}")));
        // Photos and music open in the background. Waiting for both keeps a test from starting on
        // a half-loaded show; the one test that wants photos still opening clears the storyboard
        // and adds new ones.
        ASSERT_TRUE(waitFor([&] { return !storyboard_->loading() && !music_->loading(); }));
        ASSERT_EQ(slideshow_->slides_count(), 3u);
    }

    // Replaces the base version and so repeats its reset: the render model goes before the music
    // it was given, and both before the slideshow.
    void TearDown() override {
        convert_.reset();
        music_.reset();
    }

    // Picks an entry by its exact text rather than by position. An unknown text gives -1 and stops
    // here, before it could be set as an index; the caller still runs on, with the earlier choice
    // in force.
    void choose(Gui::ListModelWithIndex* list, const QString& text) {
        const int index = list->list().indexOf(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setIndex(index);
    }

    // A render's end; the bound leaves room for a ThreadSanitizer build,
    // where composing and encoding run many times slower.
    bool finished(int ms = kRenderWaitMs) {
        // Only Done and Error count as the end. StopState does not, because a successful render
        // passes through it on its way to DoneState; a render that was stopped would therefore
        // keep this waiting until the bound.
        return waitFor(
            [&] {
                return convert_->state() == Convert::DoneState ||
                       convert_->state() == Convert::ErrorState;
            },
            ms);
    }

    QSharedPointer<ViewModel::Music> music_;
};

TEST_F(ConvertRender, MakesAPlayableMp4AndThenANumberedOne) {
    corvane_test::AnalyticsCollector collector;
    corvane_test::AnalyticsUnderTest analytics(collector.collectUrl());
    choose(settings_->formatVideoList(), QStringLiteral("Mac OS"));
    // The space at the end belongs to the entry's text; choose() compares whole strings and would
    // not find "Medium" without it.
    choose(settings_->qualityVideoList(), QStringLiteral("Medium "));
    choose(settings_->aspectVideoList(), QStringLiteral("16 : 9"));
    settings_->setSlideDuration(0.5);
    settings_->setSoundEnabled(true);

    const auto* first =
        static_cast<const ViewModel::Slide*>(storyboard_->slideList()->at(0).data());
    ASSERT_FALSE(first->photoId().isEmpty());
    EXPECT_EQ(convert_->photoId(), first->photoId()) << "before the first frame";
    EXPECT_EQ(convert_->slideCount(), 3);

    std::vector<std::string> order;
    std::vector<Convert::State> states;
    std::vector<QString> previews;
    // Collected from the signals because progress() falls back to 0 once the render is over, too
    // early for the test to read the highest value afterwards.
    int highestProgress = 0;
    bool stalePreviewServed = false;
    QObject listener;  // goes before what its handlers write
    // All four signals have the same type, so one loop can connect them, each handler holding the
    // signal it stands for. The shared list then shows the order across different signals, which
    // separate spies would not.
    for (auto signal : {&Convert::progressChanged, &Convert::slideIndexChanged,
                        &Convert::photoIdChanged, &Convert::stateChanged}) {
        QObject::connect(convert_.get(), signal, &listener, [&, signal] {
            order.push_back(signal == &Convert::progressChanged     ? "progress"
                            : signal == &Convert::slideIndexChanged ? "slideIndex"
                            : signal == &Convert::photoIdChanged    ? "photoId"
                                                                    : "state");
        });
    }
    QObject::connect(convert_.get(), &Convert::stateChanged, &listener,
                     [&] { states.push_back(convert_->state()); });
    QObject::connect(convert_.get(), &Convert::progressChanged, &listener,
                     [&] { highestProgress = std::max(highestProgress, convert_->progress()); });
    // On each change the id recorded last must already have stopped serving a picture. Empty ids
    // and the first slide's own photo are not recorded, since they are no render frames. The flag
    // is only ever set, so a single stale picture anywhere in the render is remembered.
    QObject::connect(convert_.get(), &Convert::photoIdChanged, &listener, [&] {
        if (!previews.empty()) {
            QSize size;
            stalePreviewServed |= !provider_->requestPixmap(previews.back(), &size, {}).isNull();
        }
        if (!convert_->photoId().isEmpty() && convert_->photoId() != first->photoId())
            previews.push_back(convert_->photoId());
    });

    startChecked();
    EXPECT_EQ(convert_->state(), Convert::ConvertState);
    // The render's first reports may follow within the same turn of events.
    ASSERT_GE(order.size(), 5u);
    // The first "state" is the check. Progress, slide index and preview are then announced before
    // the second "state", which is the move to converting, so a handler of that second signal has
    // already been sent the other three.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5),
              (std::vector<std::string>{"state", "progress", "slideIndex", "photoId", "state"}));
    EXPECT_EQ(convert_->remainingTime(), -1) << "no estimate yet";
    EXPECT_EQ(convert_->resultPath(), output("My slideshow.mp4"));
    ASSERT_TRUE(finished());

    // A successful render goes through StopState between converting and done. Code that reacts to
    // StopState must therefore not take it for a cancel.
    EXPECT_EQ(states, (std::vector<Convert::State>{Convert::CheckState, Convert::ConvertState,
                                                   Convert::StopState, Convert::DoneState}));
    EXPECT_EQ(highestProgress, 100);
    EXPECT_EQ(convert_->progress(), 0) << "the renderer is released with its result";
    EXPECT_EQ(convert_->slideIndex(), 3);
    EXPECT_EQ(convert_->remainingTime(), -1);
    ASSERT_FALSE(previews.empty());
    // A set drops duplicates, so equal sizes mean that no id was used twice.
    EXPECT_EQ(std::set<QString>(previews.begin(), previews.end()).size(), previews.size())
        << "a fresh id per frame";
    EXPECT_FALSE(stalePreviewServed) << "a replaced frame's id serves a null picture";
    EXPECT_EQ(sounds_.played, std::vector<QString>{QStringLiteral(":/audio/alert.wav")});

    const ProbedFile made = probe(output("My slideshow.mp4"));
    ASSERT_TRUE(made.ok);
    EXPECT_EQ(made.video.codec, QStringLiteral("h264"));
    EXPECT_EQ(made.audio.codec, QStringLiteral("aac"));
    EXPECT_EQ(made.video.width, 1280);
    EXPECT_EQ(made.video.height, 720);
    // Three slides of 0.5 s make 1.5 s, so 1.46 to 1.54 s is accepted. The four seconds of music
    // do not lengthen the video.
    EXPECT_NEAR(made.video.duration, 3 * 0.5, 0.04) << "three slides, within a frame";
    EXPECT_EQ(decodeErrors(output("My slideshow.mp4")), QString());
    ASSERT_TRUE(analyticsMarkerArrived(collector));
    // The first count takes in every event of the category and the second only the expected start,
    // so 1 and 1 together mean that nothing else was sent under it.
    EXPECT_EQ(hitsWith(collector, "&ec=Make&"), 1u);
    EXPECT_EQ(hitsWith(collector, kMacMediumStart), 1u);

    // The numbered file needs no second full-size render.
    choose(settings_->qualityVideoList(), QStringLiteral("Low"));
    settings_->setSoundEnabled(false);
    // start() does nothing in DoneState, so the model is reset first. The first file is still in
    // the folder, which is why the second render gets the name with (2).
    convert_->reset();
    startChecked();
    EXPECT_EQ(convert_->resultPath(), output("My slideshow (2).mp4"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(convert_->state(), Convert::DoneState);
    EXPECT_TRUE(QFileInfo(output("My slideshow (2).mp4")).size() > 0);
    EXPECT_EQ(sounds_.played.size(), 1u) << "no sound while the preference is off";
}

TEST_F(ConvertRender, OtherFormatsRenderToTheirContainers) {
    // Each row gives the format's entry, the file name it leads to, and the codecs and picture
    // size expected at low quality. The extensions differ from one another, so neither row runs
    // into a numbered name.
    const struct {
        const char* format;
        const char* file;
        const char *videoCodec, *audioCodec;
        int width, height;
    } cases[] = {
        {"Windows", "My slideshow.avi", "h264", "mp3", 640, 480},
        {"iPhone", "My slideshow.m4v", "h264", "aac", 960, 1920},
    };
    // One short slide keeps the tall picture cheap.
    settings_->setSlideDuration(0.5);
    // Leaves one of the three slides. The index is set before each removal because removeSlide()
    // takes no argument and works on the current slide.
    for (int i = 0; i < 2; ++i) {
        storyboard_->setIndex(0);
        storyboard_->removeSlide();
    }
    ASSERT_EQ(slideshow_->slides_count(), 1u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        choose(settings_->formatVideoList(), QString::fromLatin1(c.format));
        choose(settings_->qualityVideoList(), QStringLiteral("Low"));
        convert_->reset();
        startChecked();
        ASSERT_TRUE(finished());
        ASSERT_EQ(convert_->state(), Convert::DoneState) << convert_->error();
        EXPECT_EQ(convert_->resultPath(), output(QString::fromLatin1(c.file)));
        const ProbedFile made = probe(convert_->resultPath());
        ASSERT_TRUE(made.ok);
        EXPECT_EQ(made.video.codec, QString::fromLatin1(c.videoCodec));
        EXPECT_EQ(made.audio.codec, QString::fromLatin1(c.audioCodec));
        EXPECT_EQ(made.video.width, c.width);
        EXPECT_EQ(made.video.height, c.height);
        EXPECT_EQ(decodeErrors(convert_->resultPath()), QString());
    }
}

// A start right after a cancel, before the cancelled render's result has
// come back: that late result belongs to the old render only.
TEST_F(ConvertRender, ARestartIsNotEndedByTheCancelledRendersResult) {
    // Low quality and half-second slides keep the second render short; it has to run to its end
    // here.
    choose(settings_->formatVideoList(), QStringLiteral("Mac OS"));
    choose(settings_->qualityVideoList(), QStringLiteral("Low"));
    settings_->setSlideDuration(0.5);

    startChecked();
    ASSERT_EQ(convert_->state(), Convert::ConvertState);
    // Kept now because resultPath() names the new render's file once the second check has passed.
    const QString cancelled = convert_->resultPath();
    // No events are turned between the stop and the next start, so the first render's result
    // cannot have been delivered when the second check begins.
    convert_->stop();
    startChecked();
    ASSERT_EQ(convert_->state(), Convert::ConvertState);

    ASSERT_TRUE(finished());
    EXPECT_EQ(convert_->state(), Convert::DoneState);
    EXPECT_GT(QFileInfo(convert_->resultPath()).size(), 0);
    // The stopped render removes its file as it ends, maybe after the check
    // chose the new render's name.
    if (convert_->resultPath() != cancelled) {
        // If both renders took the same name, the file there is the new one and must stay. Only a
        // different name lets the test wait for the cancelled file to go.
        EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(cancelled); }));
    }
}

// A long show at a low resolution: paused, estimated and cancelled well
// before its end.
TEST_F(ConvertRender, PausesResumesAndCancelsWithoutAFile) {
    choose(settings_->formatVideoList(), QStringLiteral("Mac OS"));
    choose(settings_->qualityVideoList(), QStringLiteral("Low"));
    choose(settings_->aspectVideoList(), QStringLiteral("4 : 3"));
    // Three slides of 60 s make a show of 180 s, so the render is still under way at 1 % and
    // throughout the pause, the estimate and the cancel.
    settings_->setSlideDuration(60);

    std::vector<qlonglong> estimates;
    QObject listener;  // goes before `estimates`
    QObject::connect(convert_.get(), &Convert::remainingTimeChanged, &listener,
                     [&] { estimates.push_back(convert_->remainingTime()); });
    startChecked();
    ASSERT_EQ(convert_->state(), Convert::ConvertState);
    QSignalSpy state(convert_.get(), &Convert::stateChanged);
    ASSERT_TRUE(waitFor([&] { return convert_->progress() >= 1; }));

    // pause() is a toggle: the first call pauses, the second resumes, and each announces one
    // state, which makes the two signals counted below.
    convert_->pause();
    EXPECT_EQ(convert_->state(), Convert::PauseState);
    convert_->pause();
    EXPECT_EQ(convert_->state(), Convert::ConvertState);
    EXPECT_EQ(state.count(), 2);

    // An estimate of -1 means none yet, so the wait is for a reported value of 0 or more, not just
    // for any report.
    ASSERT_TRUE(waitFor([&] { return !estimates.empty() && estimates.back() >= 0; }));
    EXPECT_GE(convert_->remainingTime(), 0);
    ASSERT_EQ(convert_->state(), Convert::ConvertState) << "still rendering";

    const QString path = convert_->resultPath();
    state.clear();
    QSignalSpy error(convert_.get(), &Convert::errorChanged);
    convert_->stop();
    EXPECT_EQ(convert_->state(), Convert::StopState);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(convert_->remainingTime(), -1);
    // The cancelled result comes later and changes nothing.
    ASSERT_TRUE(waitFor([&] { return convert_->progress() == 0; }));
    // The renderer is released together with its late result, and that is when the progress drops
    // to 0; the wait above uses this to know that the result has arrived. The counts then show
    // that it caused no second state and no error.
    EXPECT_EQ(convert_->state(), Convert::StopState);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(error.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(sounds_.played.empty());
}

// The record of unfinished renders does not answer (its file stands for one
// on a share that stopped): the check ends and the window goes on while the
// render waits for its line, with no file made. Once the record answers, the
// line naming the partial file is there before the render writes that file,
// and the other lines stay.
TEST_F(ConvertRender, TheRenderWaitsOffTheWindowForItsRecordLine) {
    // The record is replaced by a file that does not answer, and the test looks for a thread other
    // than the window's blocked on it. Once it answers, the content seen at the move to converting
    // shows that the line was written before the render began.
    choose(settings_->qualityVideoList(), QStringLiteral("Low"));
    settings_->setSlideDuration(60);
    const QString record = ViewModel::UnfinishedRenders::recordPath();
    ASSERT_FALSE(record.isEmpty());
    // A line as another machine would leave it: machine, process id and partial file, parted by
    // tabs. It must survive both the adding and the removal of this render's own line.
    const QByteArray other = "host:elsewhere\t4242\t/elsewhere/.My show.mp4.part\n";
    {
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(other);
    }
    corvane_test::held_file held(record.toStdString());
    ASSERT_TRUE(held.made());
    // Linux shows in /proc/self/task/<id>/wchan the kernel function a thread sleeps in.
    // wait_for_partner is where opening a named pipe blocks until its other end is opened, so
    // finding it means that some thread of this process is stuck opening such a file.
    const auto waitsOnTheRecord = [] {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile wchan(tasks.filePath(task) + QStringLiteral("/wchan"));
            if (wchan.open(QIODevice::ReadOnly) && wchan.readAll() == "wait_for_partner")
                return true;
        }
        return false;
    };
    // Read inside the state handler, because the line is taken out again when the partial file
    // goes and could be missing later.
    QByteArray recordWhenStarted;
    QObject listener;  // goes before `recordWhenStarted`
    QObject::connect(convert_.get(), &Convert::stateChanged, &listener, [&] {
        if (convert_->state() != Convert::ConvertState) return;
        QFile file(record);
        if (file.open(QIODevice::ReadOnly)) recordWhenStarted = file.readAll();
    });
    const QDir out(settings_->outputFolder());
    // Hidden files are listed too: a partial file's name begins with a dot, and a plain listing
    // would pass over it.
    const auto made = [&] { return out.entryList(QDir::Files | QDir::Hidden); };

    // Should this thread wait for the record, the record answers after a
    // bound, so that the test fails instead of hanging.
    std::mutex mutex;
    // The flag is the condition's predicate. If answer() sets it before the watchdog starts
    // waiting, the wait returns at once and the notification is not lost.
    std::condition_variable changed;
    bool answering = false;
    bool answeredLate = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return answering; }))
            return;
        answeredLate = true;
        held.answer(4096, {}, 1);
    });
    // Ends the watchdog and lets the record answer, unless the watchdog has done so already. The
    // flag answeredLate is read only after the join, when the other thread can no longer write it,
    // so the record is answered exactly once.
    const auto answer = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            answering = true;
        }
        changed.notify_all();
        watchdog.join();
        if (!answeredLate) held.answer(4096, {}, 1);
    };

    convert_->start();
    // This thread turns its events while the line waits.
    const bool waited = waitFor(waitsOnTheRecord);
    // Nothing before answer() may leave the test: a std::thread destroyed before it is joined ends
    // the whole process. These checks are therefore EXPECTs, and `waited` is asserted only after
    // the join.
    EXPECT_TRUE(waited);
    EXPECT_EQ(convert_->state(), Convert::CheckState) << "not started before its line";
    // All three photos are counted as checked while the state is still CheckState, so it is the
    // record line alone that holds the render back.
    EXPECT_EQ(convert_->checkedPhotos(), 3);
    EXPECT_EQ(made(), QStringList());
    answer();
    ASSERT_FALSE(answeredLate) << "the window's thread waited for the record";
    ASSERT_TRUE(waited);
    ASSERT_TRUE(waitFor([&] { return convert_->state() == Convert::ConvertState; }));
    ASSERT_TRUE(waitFor([&] { return !made().isEmpty(); }));
    const QString partial = out.filePath(made().value(0));
    EXPECT_TRUE(corvane::media::slideshow2::is_partial_output_name(
        QFile::encodeName(made().value(0)).toStdString()));
    const QList<QByteArray> lines = recordWhenStarted.split('\n');
    // The new line comes first and the older lines follow it. The path must be that of the file
    // now in the folder, spelled in the file system's encoding.
    EXPECT_EQ(lines.value(0), ViewModel::UnfinishedRenders::machine().toUtf8() + '\t' +
                                  QByteArray::number(QCoreApplication::applicationPid()) + '\t' +
                                  QFile::encodeName(partial))
        << recordWhenStarted.toStdString();
    EXPECT_TRUE(recordWhenStarted.endsWith(other)) << recordWhenStarted.toStdString();

    convert_->stop();
    ASSERT_TRUE(waitFor([&] { return made().isEmpty(); }));
    const auto recordNow = [&] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(waitFor([&] { return recordNow() == other; }))
        << "the line goes with the file: " << recordNow().toStdString();
}

// From the check to the render's end the storyboard keeps its slides, by
// whichever call a change comes; once the render is stopped it takes them
// again.
TEST_F(ConvertRender, TheStoryboardStaysAsItIsFromTheCheckToTheRendersEnd) {
    settings_->setSlideDuration(60);
    const QString extra = qt(makePhoto(folder_, "extra.jpg"));
    // Takes each slide's path and settings from the view model and the number of slides from the
    // engine. A change that reached only one of the two would still show, as would a turn, which
    // alters neither order nor count.
    const auto slides = [&] {
        QStringList list;
        for (const auto& item : *storyboard_->slideList()) {
            const auto* slide = qobject_cast<const ViewModel::Slide*>(item.data());
            list << slide->filePath() + " " + slide->settings();
        }
        return list + QStringList(QString::number(slideshow_->slides_count()));
    };
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"add", [&] { storyboard_->addSlide(extra); }},
        {"insert", [&] { storyboard_->insertSlide(extra); }},
        {"move", [&] { storyboard_->moveSlide(0, 2); }},
        {"rotate clockwise", [&] { storyboard_->rotateSlideCw(); }},
        {"rotate counterclockwise", [&] { storyboard_->rotateSlideAcw(); }},
        {"remove", [&] { storyboard_->removeSlide(); }},
        {"clear", [&] { storyboard_->clear(); }},
    };
    const auto tryEvery = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& c : changes) {
            // The middle of three slides is made current before each attempt, so the calls that
            // work on the current slide have one, and it has neighbours on both sides.
            storyboard_->setIndex(1);
            const QStringList before = slides();
            c.change();
            // Turns events once before comparing, so that a change carried out later through the
            // event loop is caught as well.
            QCoreApplication::processEvents();
            EXPECT_EQ(slides(), before) << c.name;
        }
    };
    // A face detection that ends during the render writes its result into
    // the slide's settings: that is the engine's, not a change of the user's.
    ASSERT_TRUE(waitFor([&] {
        // A slide the engine has not opened yet counts as pending too. Without this wait a
        // detection ending between the two snapshots would look like a change that got past the
        // lock.
        for (const auto& item : *storyboard_->slideList()) {
            const auto* slide = qobject_cast<const ViewModel::Slide*>(item.data());
            if (!slide->engineSlide() || slide->engineSlide()->impl()->motion_pending())
                return false;
        }
        return true;
    })) << "the slides' face detections end";
    storyboard_->setIndex(1);
    // startChecked() is not used here because it waits until the check is over, and the first
    // round of changes has to begin during it.
    convert_->start();
    ASSERT_EQ(convert_->state(), Convert::CheckState);
    tryEvery("checking");
    ASSERT_TRUE(waitFor([&] { return convert_->state() == Convert::ConvertState; }));
    tryEvery("rendering");
    convert_->pause();
    ASSERT_EQ(convert_->state(), Convert::PauseState);
    tryEvery("paused");

    convert_->stop();
    // Tested straight after stop(), with no events turned: the lock is lifted by the stop itself
    // and does not wait for the cancelled render's result.
    EXPECT_FALSE(storyboard_->locked());
    storyboard_->clear();
    EXPECT_EQ(slideshow_->slides_count(), 0u) << "a stopped render leaves the storyboard free";
}

// A photo cut short after the check, while the render runs, ends the
// render with that photo named unread and leaves no file: neither its
// seconds black with success nor an unexpected error.
TEST_F(ConvertRender, APhotoCutShortDuringTheRenderIsNamedAndNoFileIsLeft) {
    choose(settings_->qualityVideoList(), QStringLiteral("Low"));
    settings_->setSlideDuration(1);
    // With these two the show has five slides of one second, and the last photo is needed only
    // near the end, which leaves time to cut its file after the check has read it.
    for (const char* name : {"four.jpg", "five.jpg"})
        storyboard_->addSlide(qt(makePhoto(folder_, name)));
    ASSERT_TRUE(waitFor([&] { return !storyboard_->loading(); }));
    ASSERT_EQ(slideshow_->slides_count(), 5u);
    const QString cut =
        qobject_cast<ViewModel::Slide*>(storyboard_->slideList()->at(4).data())->filePath();
    bool wasCut = false;
    QObject listener;
    // The handler runs inside the signal, at the moment the check has passed. `wasCut` limits it
    // to one cut, as a second would halve the file again. A failed ASSERT in it leaves only the
    // handler, so the test asserts `wasCut` afterwards.
    QObject::connect(convert_.get(), &Convert::stateChanged, &listener, [&] {
        // The render has just started: the frames of the first slides read
        // at most the next one ahead, the last slide's photo much later.
        if (convert_->state() != Convert::ConvertState || wasCut) return;
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 2));
        wasCut = true;
    });
    startChecked();
    ASSERT_TRUE(finished());
    ASSERT_TRUE(wasCut);
    EXPECT_EQ(convert_->state(), Convert::ErrorState);
    EXPECT_EQ(convert_->error(), Convert::UnreadablePhotos);
    // Half a JPEG keeps its header but loses part of its picture, so the photo is listed both as
    // unread and as damaged.
    EXPECT_EQ(convert_->unreadPhotos(), QStringList{cut});
    EXPECT_EQ(convert_->damagedPhotos(), QStringList{cut});
    // A failure during the render keeps the path it was writing to, unlike a refusal by the check,
    // after which resultPath() is empty. Callers must not take a path for proof that a file
    // exists.
    ASSERT_FALSE(convert_->resultPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(convert_->resultPath())) << "no file is left";
    EXPECT_TRUE(sounds_.played.empty());
}

// A photo whose file stops answering after the check, while the render
// runs (a share gone silent), ends the render by itself once the frame that
// needs it gave up waiting: the photo is named as not answering, apart from
// the unread ones, and no file is left.
TEST_F(ConvertRender, APhotoWhoseFileStopsAnsweringDuringTheRenderIsNamedApart) {
    choose(settings_->qualityVideoList(), QStringLiteral("Low"));
    settings_->setSlideDuration(1);
    const QString silent =
        qobject_cast<ViewModel::Slide*>(storyboard_->slideList()->at(2).data())->filePath();
    // Declared before the listener so that the handler, which fills it, is disconnected first. The
    // pointer also serves as the mark that the file is already held.
    std::unique_ptr<corvane_test::held_file> held;
    QObject listener;
    QObject::connect(convert_.get(), &Convert::stateChanged, &listener, [&] {
        if (convert_->state() != Convert::ConvertState || held) return;
        held = std::make_unique<corvane_test::held_file>(silent.toStdString());
    });
    startChecked();
    // On a busy machine the photo's face detection may still be under way:
    // the render waits a bound for it, then a bound for the photo itself.
    ASSERT_TRUE(finished(kRenderWaitMs + 2 * kFileBoundMs));
    ASSERT_TRUE(held && held->made());
    EXPECT_EQ(convert_->state(), Convert::ErrorState);
    // The error kind is the same as for a damaged photo. What tells the two apart is the list: a
    // silent file appears in stalledPhotos() and in neither of the others.
    EXPECT_EQ(convert_->error(), Convert::UnreadablePhotos);
    EXPECT_EQ(convert_->stalledPhotos(), QStringList{silent});
    const auto* slide = qobject_cast<ViewModel::Slide*>(storyboard_->slideList()->at(2).data());
    EXPECT_EQ(slide->checkRefusal(), ViewModel::Slide::NotAnswering) << "its tile says why";
    EXPECT_TRUE(convert_->unreadPhotos().isEmpty());
    EXPECT_TRUE(convert_->damagedPhotos().isEmpty());
    ASSERT_FALSE(convert_->resultPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(convert_->resultPath())) << "no file is left";
    // The file answers again: the held load reads it and lets it go before
    // the slideshow goes.
    held->answer(held->size());
    EXPECT_TRUE(waitFor([&] { return held->served() > 0; }));
}

// A check stopped before it ends starts no render; the next start checks
// again and renders.
TEST_F(ConvertRender, StoppingTheCheckStartsNoRender) {
    choose(settings_->qualityVideoList(), QStringLiteral("Low"));
    settings_->setSlideDuration(0.5);
    std::vector<Convert::State> states;
    QObject listener;  // goes before `states`
    QObject::connect(convert_.get(), &Convert::stateChanged, &listener,
                     [&] { states.push_back(convert_->state()); });
    // Started directly, since startChecked() would return only once the check had ended and there
    // would be nothing left to stop.
    convert_->start();
    ASSERT_EQ(convert_->state(), Convert::CheckState);
    EXPECT_EQ(convert_->photosToCheck(), 3);
    convert_->stop();
    EXPECT_EQ(convert_->state(), Convert::StopState);
    startChecked();
    ASSERT_TRUE(finished());
    // The single StopState after the first CheckState shows the stopped check ending without a
    // ConvertState. The StopState near the end belongs to the second render's normal finish.
    EXPECT_EQ(states, (std::vector<Convert::State>{Convert::CheckState, Convert::StopState,
                                                   Convert::CheckState, Convert::ConvertState,
                                                   Convert::StopState, Convert::DoneState}))
        << "the stopped check ended nothing";
    EXPECT_EQ(convert_->checkedPhotos(), 3);
}

// Everything the check finds refuses the render at once, and the music
// found gone waits for its file as a missing choice.
TEST_F(ConvertRender, EveryProblemRefusesTogetherAndGoneMusicWaitsForItsFile) {
    // One photo is cut in half and the music is renamed away, so the check has two unrelated
    // problems to report together.
    const QString song = music_->filePath();
    const QString parked = song + ".parked";
    const QString cut =
        qobject_cast<ViewModel::Slide*>(storyboard_->slideList()->at(1).data())->filePath();
    {
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    ASSERT_TRUE(QFile::rename(song, parked));

    startChecked();
    EXPECT_EQ(convert_->state(), Convert::ErrorState);
    // Only one error kind can be given, and with both problems present it is the photos'. The
    // music is still reported through missingMusic(), so a caller has to look at the details and
    // not at the kind alone.
    EXPECT_EQ(convert_->error(), Convert::UnreadablePhotos);
    EXPECT_EQ(convert_->unreadPhotos(), QStringList({cut}));
    EXPECT_EQ(convert_->damagedPhotos(), QStringList({cut}));
    EXPECT_EQ(convert_->missingMusic(), song);
    EXPECT_TRUE(convert_->outputProblem().isEmpty());
    EXPECT_TRUE(convert_->resultPath().isEmpty()) << "nothing rendered";
    EXPECT_TRUE(music_->missing());
    EXPECT_EQ(music_->filePath(), song) << "still the choice";

    // Giving the file its name back is enough: the music model finds it again without the path
    // being set a second time.
    ASSERT_TRUE(QFile::rename(parked, song));
    ASSERT_TRUE(waitFor([&] { return !music_->missing() && !music_->loading(); }));
    EXPECT_EQ(music_->filePath(), song);
}

// A slide whose photo is opening when the render is asked for (a share
// that answers slowly, the conversion started at once): the render waits
// for it and every slide shows its photo, never black seconds.
TEST_F(ConvertRender, WaitsForPhotosStillOpeningAndShowsEachOne) {
    choose(settings_->qualityVideoList(), QStringLiteral("Low"));
    settings_->setSlideDuration(1);
    storyboard_->clear();
    for (const char* name : {"four.jpg", "five.jpg", "six.jpg"})
        storyboard_->addSlide(qt(makePhoto(folder_, name)));
    // No events are turned since the photos were added, so they should still be loading. Were they
    // already open, the test would prove nothing about waiting.
    ASSERT_TRUE(storyboard_->loading()) << "the photos are still opening";
    startChecked();
    ASSERT_TRUE(finished());
    ASSERT_EQ(convert_->state(), Convert::DoneState) << convert_->error();
    EXPECT_TRUE(convert_->unreadPhotos().isEmpty());
    // Samples the middle of each one-second slide, at 0.5, 1.5 and 2.5 s. Black is luma 16 in
    // limited-range video, so a mean above 24 needs a picture in the frame.
    for (int slide = 0; slide < 3; ++slide)
        EXPECT_GT(lumaAt(convert_->resultPath(), slide + 0.5), 24) << "slide " << slide;
}

// A photo or the music that was away when the window came up and is back
// when the render is asked for, before the watcher opened it: the check
// reads the file, but the engine holds no photo or music of it, so the
// render names it instead of making black or silent seconds. Once the
// watcher has opened it the render holds it whole.
TEST_F(ConvertRender, AWaitingPhotoOrMusicIsNamedThenRenderedOnceOpen) {
    const QString one = qt(makePhoto(folder_, "one.jpg"));
    const QString two = qt(makePhoto(folder_, "two.jpg"));
    const QString song = music_->filePath();
    const struct {
        const char* name;
        bool photo;
    } cases[] = {{"photo", true}, {"music", false}};
    // In each pass only one thing is away: the second photo in the first, with the usual music,
    // and the music in the second, with both photos present.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString away = c.photo ? qt(folder_.file("away.jpg")) : two;
        const QString awaySong = c.photo ? song : qt(folder_.file("away.mp3"));
        // A copy left by an earlier run would make the file present from the start, and
        // QFile::copy() below refuses to overwrite an existing one.
        if (c.photo) QFile::remove(away);
        if (!c.photo) QFile::remove(awaySong);
        // The music model takes its choice from this entry when it is made, so the entry is
        // written first. The old model is then released before restoreStoryboard() replaces the
        // slideshow it was made with.
        QSettings().setValue(QStringLiteral("Music/filePath"), awaySong);
        music_.reset();
        restoreStoryboard({one, away});
        music_ = QSharedPointer<ViewModel::Music>::create(slideshow_);
        convert_->setMusic(music_);
        choose(settings_->qualityVideoList(), QStringLiteral("Low"));
        settings_->setSlideDuration(1);
        ASSERT_TRUE(waitFor([&] { return !storyboard_->loading() && !music_->loading(); }));
        ASSERT_EQ(music_->missing(), !c.photo);

        // Back just before Make.
        ASSERT_TRUE(c.photo ? QFile::copy(one, away) : QFile::copy(song, awaySong));
        // No events are turned between the copy and the start, so the watcher has not opened the
        // file yet and the engine still holds nothing of it.
        startChecked();
        ASSERT_EQ(convert_->state(), Convert::ErrorState);
        if (c.photo) {
            // The kind is MissingPhotos, not UnreadablePhotos, because the file itself reads well;
            // the photo is nevertheless named in unreadPhotos().
            EXPECT_EQ(convert_->error(), Convert::MissingPhotos);
            EXPECT_EQ(convert_->unreadPhotos(), QStringList{away});
        } else {
            EXPECT_EQ(convert_->error(), Convert::MissingMusic);
            EXPECT_EQ(convert_->missingMusic(), awaySong);
        }
        EXPECT_TRUE(convert_->resultPath().isEmpty()) << "nothing rendered";

        // The watcher opens it once the render's lock is gone.
        ASSERT_TRUE(waitFor([&] {
            const auto* slide =
                qobject_cast<ViewModel::Slide*>(storyboard_->slideList()->at(1).data());
            return slide->state() == ViewModel::Slide::DoneState && music_->ready() &&
                   !music_->missing();
        }));
        convert_->reset();
        startChecked();
        ASSERT_TRUE(finished());
        ASSERT_EQ(convert_->state(), Convert::DoneState) << convert_->error();
        EXPECT_TRUE(convert_->unreadPhotos().isEmpty());
        for (int slide = 0; slide < 2; ++slide)
            EXPECT_GT(lumaAt(convert_->resultPath(), slide + 0.5), 24) << "slide " << slide;
        const ProbedFile made = probe(convert_->resultPath());
        ASSERT_TRUE(made.ok);
        // Two slides of one second make a video of about 2 s, so the four seconds of music must be
        // cut to match. Sound missing from the file would leave a duration of 0 and fail here.
        EXPECT_NEAR(made.audio.duration, made.video.duration, 0.1) << "music as long as the video";
        convert_->reset();
    }
}

}  // namespace
