// A user's first slideshow, driven by keys on the real application: photos
// and music chosen in the file dialogs, a render to the output folder, and
// screenshots of the main window kept beside the test binaries.
#include "ProcessTestSupport.h"

namespace {

using shell_process::AppHome;
using shell_process::AppRun;
using shell_process::artifact;
using shell_process::mainTitle;
using shell_process::Xdo;

// Bound of the render of the short slideshow by the sanitized build.
constexpr int renderMs = 240000;

bool makeFile(const QString& program, const QStringList& arguments, const QString& path) {
    int code = -1;
    shell_process::runTool(program, arguments + QStringList{path}, shell_process::waitMs, &code);
    return code == 0 && QFile::exists(path);
}

// Chooses `path` in the file dialog that `shortcut` opens over the main
// window, typing it into the dialog's file name field.
void chooseFile(const QString& mainWindow, const QString& shortcut, const QString& path) {
    ASSERT_TRUE(Xdo::keys(mainWindow, {shortcut}));
    const QString dialog = Xdo::findOtherWindow(mainTitle, mainWindow);
    ASSERT_FALSE(dialog.isEmpty()) << "no file dialog after " << shortcut.toStdString();
    ASSERT_TRUE(Xdo::type(dialog, path));
    ASSERT_TRUE(Xdo::keys(dialog, {QStringLiteral("Return")}));
    ASSERT_TRUE(shell_process::waitUntil([&] { return !Xdo::visible(dialog); }));
}

// The output file once it decodes without an error.
QString decodedOutput(const QString& folder) {
    QString decoded;
    shell_process::waitUntil(
        [&] {
            for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
                QProcess ffmpeg;
                ffmpeg.start(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                              file.filePath(), QStringLiteral("-f"), QStringLiteral("null"),
                              QStringLiteral("-")});
                if (!ffmpeg.waitForFinished(shell_process::waitMs)) continue;
                if (ffmpeg.exitCode() == 0 && ffmpeg.readAllStandardError().trimmed().isEmpty()) {
                    decoded = file.filePath();
                    return true;
                }
            }
            return false;
        },
        renderMs);
    return decoded;
}

// Disabled while "Ctrl+M" is claimed by both the music menu item and the
// preview's mute action, so that neither fires.
TEST(ShellSmoke, PhotosAndMusicChosenByKeysBecomeAVideo) {
    AppHome home(CORVANE_SLIDESHOW, false);
    const QString photos = home.path(QStringLiteral("photos"));
    const QString output = home.path(QStringLiteral("videos"));
    QDir().mkpath(photos);
    QDir().mkpath(output);
    const QString red = photos + QStringLiteral("/red.jpg");
    const QString gradient = photos + QStringLiteral("/gradient.jpg");
    const QString music = home.path(QStringLiteral("music.mp3"));
    ASSERT_TRUE(makeFile(
        QStringLiteral("convert"),
        {QStringLiteral("-size"), QStringLiteral("640x480"), QStringLiteral("xc:red")}, red));
    ASSERT_TRUE(makeFile(QStringLiteral("convert"),
                         {QStringLiteral("-size"), QStringLiteral("640x480"),
                          QStringLiteral("gradient:blue-yellow")},
                         gradient));
    ASSERT_TRUE(makeFile(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:duration=5")},
                         music));
    home.presetSettings(QStringLiteral("tollwick.com"),
                        {{QStringLiteral("Settings/needClarify"), false},
                         {QStringLiteral("Settings/outputFolder"), output},
                         {QStringLiteral("Settings/slideDuration"), 2.0},
                         {QStringLiteral("Settings/transitionDuration"), 0.5}});

    AppRun run(home, {});
    const QString window = Xdo::findWindow(mainTitle);
    ASSERT_FALSE(window.isEmpty()) << run.output().toStdString();

    chooseFile(window, QStringLiteral("ctrl+o"), red);
    chooseFile(window, QStringLiteral("ctrl+o"), gradient);
    chooseFile(window, QStringLiteral("ctrl+m"), music);
    ASSERT_TRUE(makeFile(QStringLiteral("import"), {QStringLiteral("-window"), window},
                         artifact(QStringLiteral("storyboard.png"))));

    ASSERT_TRUE(Xdo::keys(window, {QStringLiteral("ctrl+s")}));
    const QString video = decodedOutput(output);
    ASSERT_FALSE(video.isEmpty()) << run.output().toStdString();
    EXPECT_TRUE(video.contains(QStringLiteral("My slideshow"))) << video.toStdString();
    const QString streams = shell_process::runTool(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_type"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
         video});
    EXPECT_TRUE(streams.contains(QStringLiteral("video"))) << streams.toStdString();
    EXPECT_TRUE(streams.contains(QStringLiteral("audio"))) << streams.toStdString();
    EXPECT_TRUE(makeFile(QStringLiteral("import"), {QStringLiteral("-window"), window},
                         artifact(QStringLiteral("main-window.png"))));

    ASSERT_TRUE(Xdo::close(window));
    EXPECT_EQ(run.waitForExit(), 0) << run.output().toStdString();
    EXPECT_EQ(shell_process::sanitizerReport(run.output()), QString());
}

}  // namespace
