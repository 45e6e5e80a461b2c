/*
 * Checks helpers that tell JPEG and PNG by content, derive "@2x" names, load icon pixmaps and
 * recolour pixmaps and icons. The byte table mixes hand-written bytes with files that Qt,
 * ImageMagick and exiftool write into a scratch folder, so those two tools must be installed. The
 * icon test starts its own program a second time at scale 2 and hands it the folder of icons
 * through the environment.
 */
#include "base/ImageHelpers.h"

#include "BaseTestSupport.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <cmath>

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, on which the at(3) checks below throw
// instead of reading past the end.
Bytes fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// False covers a program that could not be started, one still running after the time limit, a
// crash and a nonzero exit code.
bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(base_test::waitMs) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString imageMagick() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/convert"))
               ? QStringLiteral("/usr/bin/convert")
               : QStringLiteral("convert");
}

TEST(ImageBytes, JpegAndPngAreToldByTheirFirstBytes) {
    corvane_test::ScratchFolder scratch("image-bytes");
    const QDir dir(QString::fromStdString(scratch.folder().string()));
    const QString png = dir.absoluteFilePath("qt.png");
    const QString qtJpeg = dir.absoluteFilePath("qt.jpg");
    const QString jfif = dir.absoluteFilePath("jfif.jpg");
    const QString tables = dir.absoluteFilePath("tables.jpg");
    const QString exif = dir.absoluteFilePath("exif.jpg");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    ASSERT_TRUE(image.save(qtJpeg));
    ASSERT_TRUE(run(imageMagick(), {"-size", "8x8", "xc:red", jfif}));
    // Copied first because exiftool then edits in place, and `jfif` must keep its segment for its
    // own row.
    ASSERT_TRUE(QFile::copy(jfif, tables));
    // Without its JFIF segment the file starts with a quantisation table.
    ASSERT_TRUE(run("exiftool", {"-q", "-overwrite_original", "-JFIF:all=", tables}));
    ASSERT_TRUE(QFile::copy(tables, exif));
    ASSERT_TRUE(run("exiftool", {"-q", "-overwrite_original", "-Artist=test", exif}));
    // Offset 3 is the second byte of the first marker after the two-byte start of image. These
    // checks make sure the tools really produced the layouts that the rows are named for.
    ASSERT_EQ(fileBytes(tables).at(3), 0xDB);
    ASSERT_EQ(fileBytes(exif).at(3), 0xE1);

    // The hand-written rows fix the edges: a JPEG needs a fifth byte after the four that match,
    // and a PNG a ninth after its eight-byte signature. As the fourth JPEG byte, 0x00 and 0xFF are
    // refused while 0x01 is accepted.
    const struct {
        const char* name;
        Bytes bytes;
        bool jpeg;
        bool png;
    } rows[] = {
        {"PNG", fileBytes(png), false, true},
        {"Qt JPEG", fileBytes(qtJpeg), true, false},
        {"JFIF JPEG", fileBytes(jfif), true, false},
        {"JPEG starting with tables", fileBytes(tables), true, false},
        {"EXIF JPEG", fileBytes(exif), true, false},
        {"empty", {}, false, false},
        {"four JPEG bytes", {0xFF, 0xD8, 0xFF, 0xE0}, false, false},
        {"five JPEG bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, true, false},
        {"marker 01", {0xFF, 0xD8, 0xFF, 0x01, 0x00}, true, false},
        {"no marker", {0xFF, 0xD8, 0xFF, 0x00, 0x00}, false, false},
        {"fill byte", {0xFF, 0xD8, 0xFF, 0xFF, 0x00}, false, false},
        {"no start of image", {0xFF, 0xD9, 0xFF, 0xE0, 0x00}, false, false},
        {"PNG signature only", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, false, false},
        {"PNG signature and one", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, false, true},
        {"PNG signature broken", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x00, 0}, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Base::isJpeg(row.bytes), row.jpeg) << row.name;
        EXPECT_EQ(Base::isPng(row.bytes), row.png) << row.name;
    }
}

TEST(ImageResources, DoubleResolutionNames) {
    // The suffix is "@2x" for 1.5 and 3.0 just as for 2.0. Each .png or .gif in the text is
    // changed, not just the last, and its extension comes out in lower case. Ratios of 1 or less
    // and NaN leave the name alone.
    const struct {
        const char* name;
        double ratio;
        const char* expected;
    } rows[] = {
        {":/image/icon.png", 2.0, ":/image/icon@2x.png"},
        {":/image/ICON.PNG", 2.0, ":/image/ICON@2x.png"},
        {"a.png.gif", 1.5, "a@2x.png@2x.gif"},
        {"a.Gif and b.gif", 3.0, "a@2x.gif and b@2x.gif"},
        {"icon.svg", 2.0, "icon.svg"},
        {"icon.png", 1.0, "icon.png"},
        {"icon.png", 0.5, "icon.png"},
        {"icon.png", std::nan(""), "icon.png"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Base::deviceDependentResource(QString::fromUtf8(row.name), row.ratio),
                  row.expected)
            << row.name << " " << row.ratio;
}

// An icon file and its "@2x" twin in other colours; at scale 2 (a child of
// this test with QT_SCALE_FACTOR=2 and high-DPI pixmaps on, as the start-up
// sets them) the twin gives the pixels.
TEST(ImageIcons, PixmapHasThePlainSizeAndTheScreensPixels) {
    // The variable is set for the second run, so it tells which of the two runs this is and where
    // the icons are.
    const bool child = qEnvironmentVariableIsSet("BASE_TEST_ICON_FOLDER");
    const QString folder = child ? qEnvironmentVariable("BASE_TEST_ICON_FOLDER") : QString();
    corvane_test::ScratchFolder scratch("icons");
    const QDir dir(child ? folder : QString::fromStdString(scratch.folder().string()));
    const QString icon = dir.absoluteFilePath("icon.png");
    if (!child) {
        QImage plain(16, 10, QImage::Format_ARGB32);
        plain.fill(Qt::red);
        ASSERT_TRUE(plain.save(icon));
        QImage twin(32, 20, QImage::Format_ARGB32);
        twin.fill(Qt::blue);
        ASSERT_TRUE(twin.save(dir.absoluteFilePath("icon@2x.png")));
    }
    // Without this attribute QIcon hands out pixmaps at ratio 1 even on a scaled screen.
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    const QPixmap pixmap = Base::iconPixmap(icon);
    const qreal scale = child ? 2.0 : 1.0;
    // QPixmap::size() counts device pixels: 16x10 at scale 1, and 32x20 with ratio 2 in the child,
    // which is still 16x10 on screen.
    EXPECT_EQ(pixmap.size(), QSize(16, 10) * scale);
    EXPECT_EQ(pixmap.devicePixelRatio(), scale);
    EXPECT_EQ(pixmap.toImage().pixelColor(1, 1), child ? QColor(Qt::blue) : QColor(Qt::red));
    EXPECT_TRUE(Base::iconPixmap(dir.absoluteFilePath("missing.png")).isNull());
    // The child stops here; going on would make every child start a further one.
    if (child) return;

    base_test::Helper scaled(QString(), {"--gtest_filter=ImageIcons.*"},
                             {{"QT_SCALE_FACTOR", "2"}, {"BASE_TEST_ICON_FOLDER", dir.path()}},
                             QCoreApplication::applicationFilePath());
    ASSERT_TRUE(scaled.finish());
    EXPECT_EQ(scaled.process().exitCode(), 0)
        << scaled.process().readAllStandardOutput().toStdString();
}

TEST(ImageColors, ColorizedPixelsKeepTheirAlpha) {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 255, 0, 128));
    image.setPixelColor(2, 0, QColor(0, 0, 0, 0));
    const QPixmap source = QPixmap::fromImage(image);

    const QImage blue = Base::colorized(source, QColor(0, 0, 255)).toImage();
    EXPECT_EQ(blue.pixelColor(0, 0), QColor(0, 0, 255, 255));
    EXPECT_EQ(blue.pixelColor(1, 0).alpha(), 128);
    EXPECT_EQ(blue.pixelColor(1, 0).red(), 0);
    // Pixmaps with alpha hold premultiplied colours, so at alpha 128 the blue of 255 is stored as
    // about 128 and rounded on the way back.
    EXPECT_NEAR(blue.pixelColor(1, 0).blue(), 255, 2);
    EXPECT_EQ(blue.pixelColor(2, 0).alpha(), 0);
    // The colour's own alpha multiplies the pixel's.
    EXPECT_NEAR(Base::colorized(source, QColor(0, 0, 255, 128)).toImage().pixelColor(0, 0).alpha(),
                128, 1);
    // The source is left as it was.
    EXPECT_EQ(source.toImage().pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_TRUE(Base::colorized(QPixmap(), Qt::blue).isNull());

    QIcon icon;
    for (const int side : {16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::red);
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    QPixmap disabled(8, 8);
    disabled.fill(Qt::red);
    icon.addPixmap(disabled, QIcon::Disabled, QIcon::Off);
    const QIcon green = Base::colorized(icon, Qt::green);
    // The sizes held for Normal and Off are coloured; the 8x8 pixmap for Disabled is not carried
    // over.
    EXPECT_EQ(green.availableSizes(QIcon::Normal, QIcon::Off), (QList<QSize>{{16, 16}, {32, 32}}));
    EXPECT_TRUE(green.availableSizes(QIcon::Disabled, QIcon::Off).isEmpty());
    EXPECT_EQ(green.pixmap(QSize(32, 32)).toImage().pixelColor(5, 5), QColor(Qt::green));

    QIcon offOnly;
    // The one pixmap sits under Disabled and On, so there is no Normal and Off size to colour and
    // the result is null.
    offOnly.addPixmap(disabled, QIcon::Disabled, QIcon::On);
    EXPECT_TRUE(Base::colorized(offOnly, Qt::green).isNull());
}

}  // namespace
