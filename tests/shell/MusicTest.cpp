#include "app/viewmodels/Music.h"

#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <fstream>

namespace {

using namespace app_test;
using ViewModel::Music;

TEST(MusicChoice, ARefusedFileSaysWhetherItWasThereAndEmptiesTheChoice) {
    corvane_test::GeneratedFolder folder{"music-choice"};
    const QString text = qt(folder.file("notes.mp3"));
    std::ofstream(text.toStdString()) << "not a song\n";
    const struct {
        QString path;
        bool found;
    } cases[] = {{qt(folder.file("gone.mp3")), false}, {text, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        clearSettings();
        Music music(makeSlideshow());
        QSignalSpy refused(&music, &Music::fileRefused);
        music.setFilePath(c.path);
        ASSERT_TRUE(waitFor([&] { return refused.count() > 0; }));
        EXPECT_EQ(refused.at(0).at(0).toString(), c.path);
        EXPECT_EQ(refused.at(0).at(1).toBool(), c.found);
        EXPECT_TRUE(music.filePath().isEmpty());
    }
}

}  // namespace
