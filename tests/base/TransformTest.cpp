/*
 * Pins down the texts Transform makes from counts, sizes, times, dates and distances, and what it
 * reads back from dates and images. Tables pair inputs with expected texts, with many rows set on
 * either side of a rounding or unit border. Qt's default locale is shared by the whole process, so
 * DefaultLocale sets it for a scope and puts the old one back. The system locale is beyond its
 * reach, so the last test starts this same program again with another environment.
 */
#include "base/Transform.h"

#include "BaseTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <climits>

namespace {

using Base::Transform;

// The application's default locale for one test.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(old_); }

private:
    // Built before the constructor's body runs, and a default-made QLocale copies the current
    // default, so this holds the locale in force before setDefault. Nested guards therefore unwind
    // correctly in reverse order.
    QLocale old_;
};

class TransformEnglish : public ::testing::Test {
protected:
    // Lives as long as the fixture, so the whole test body sees English separators such as the
    // comma in "1,234".
    DefaultLocale locale{QLocale(QLocale::English, QLocale::UnitedStates)};
};

TEST(Transform, CountsAreCompact) {
    // Decimals are cut, not rounded: 15678 gives 15.6k, and 999999 stays 999k instead of reaching
    // a million. A zero decimal is dropped (1099 is 1k), and thousands from 100k on show none,
    // though INT_MAX in millions still does.
    const struct {
        int value;
        const char* expected;
    } rows[] = {
        {999, "999"},      {-5, "-5"},           {0, "0"},         {1000, "1k"},
        {1099, "1k"},      {1100, "1.1k"},       {15678, "15.6k"}, {99999, "99.9k"},
        {100000, "100k"},  {123456, "123k"},     {999999, "999k"}, {1000000, "1m"},
        {1250000, "1.2m"}, {INT_MAX, "2147.4m"},
    };
    for (const auto& row : rows) EXPECT_EQ(Transform::countToString(row.value), row.expected);
}

TEST(Transform, CountsInARequestedUnit) {
    // The order picks the unit whatever the size of the value: 3 to 5 give k, 6 and 8 give m, and
    // 0, 1, 9 and the int limits leave the plain number. A value below its unit is not moved to a
    // smaller one, so 1500 at order 6 is 0m. At order 5, 1234567890 comes out in exponent form.
    const struct {
        int value;
        int order;
        const char* expected;
    } rows[] = {
        {1500, 3, "1.5k"},
        {1500, 6, "0m"},
        {25000000, 3, "25000k"},
        {5, 9, "5"},
        {0, 5, "0k"},
        {123456789, 4, "123456.7k"},
        {1234567890, 5, "1.23457e+06k"},
        {2000000000, 8, "2000m"},
        {1234567, 1, "1234567"},
        {120000000, 6, "120m"},
        {123456789, 0, "123456789"},
        {50, INT_MAX, "50"},
        {50, INT_MIN, "50"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Transform::countToString(row.value, row.order), row.expected)
            << row.value << " " << row.order;
}

TEST_F(TransformEnglish, NumbersSizesRatesAndPrices) {
    // The second argument is the number of decimals, none by default, so 3.7 rounds to 4. A whole
    // value loses its decimals altogether (2.0 is "2"), while a fraction is filled up to the full
    // count (1234.5 is "1,234.50").
    EXPECT_EQ(Transform::doubleToString(2.0, 1), "2");
    EXPECT_EQ(Transform::doubleToString(2.5, 1), "2.5");
    EXPECT_EQ(Transform::doubleToString(1234.0, 1), "1,234");
    EXPECT_EQ(Transform::doubleToString(3.7), "4");
    EXPECT_EQ(Transform::doubleToString(1234.5, 2), "1,234.50");
    EXPECT_EQ(Transform::doubleToString(0.0, 2), "0");

    const quint64 KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB, TiB = GiB * KiB;
    // The format letter caps the unit and does not force it: with "M", 5 GiB becomes 5,120 MB but
    // 2048 bytes stay 2 kB. Case does not matter, and an unknown letter acts like none. Kilobytes
    // are rounded to whole numbers (1536 is 2 kB), while megabytes keep a decimal. TB is the
    // largest unit, so bigger sizes just grow in number.
    const struct {
        quint64 size;
        const char* format;
        const char* expected;
    } sizes[] = {
        {0, "", "0 b"},
        {1023, "", "1023 b"},
        {1024, "", "1 kB"},
        {1536, "", "2 kB"},
        {MiB, "", "1 MB"},
        {MiB * 3 / 2, "", "1.5 MB"},
        {500, "M", "500 b"},
        {2048, "M", "2 kB"},
        {5 * GiB, "M", "5,120 MB"},
        {5 * GiB, "m", "5,120 MB"},
        {5 * GiB, "", "5 GB"},
        {3 * TiB, "", "3 TB"},
        {3 * TiB, "G", "3,072 GB"},
        {5 * MiB, "k", "5,120 kB"},
        {5 * GiB, "x", "5 GB"},
        {2 * TiB * KiB, "", "2,048 TB"},
    };
    for (const auto& row : sizes)
        EXPECT_EQ(Transform::storageSizeToString(row.size, QString::fromUtf8(row.format)),
                  row.expected)
            << row.size << " " << row.format;
    EXPECT_EQ(Transform::storageSizeToString(MiB), "1 MB");

    // Rates also step by 1024. A negative rate stays in bps, and past Tbps the number grows
    // instead of the unit.
    const struct {
        qint64 rate;
        const char* expected;
    } rates[] = {
        {1023, "1023 bps"},      {-5, "-5 bps"},
        {1024, "1 Kbps"},        {1536, "2 Kbps"},
        {1048576, "1 Mbps"},     {qint64(GiB), "1 Gbps"},
        {qint64(TiB), "1 Tbps"}, {qint64(TiB) * 2048, "2,048 Tbps"},
    };
    for (const auto& row : rates) EXPECT_EQ(Transform::speedToString(row.rate), row.expected);

    // Unlike doubleToString, prices have no group separator, even at 1234567. The decimals differ
    // by value: 2.5 is shown with two, 0.2 and 1.6 with one.
    const struct {
        double price;
        const char* expected;
    } prices[] = {{10, "10"},   {19.99, "19.99"}, {2.5, "2.50"},
                  {0.2, "0.2"}, {1.6, "1.6"},     {1234567.0, "1234567"}};
    for (const auto& row : prices) EXPECT_EQ(Transform::priceToString(row.price), row.expected);
    // Zero, negative and vanishingly small prices give a null string, which is stricter than an
    // empty one.
    for (const double none : {0.0, -3.0, 1e-16})
        EXPECT_TRUE(Transform::priceToString(none).isNull());

    // The width is a minimum: shorter numbers are padded, longer ones are never cut.
    EXPECT_EQ(Transform::numberToStringZeroPad(5, 3), "005");
    EXPECT_EQ(Transform::numberToStringZeroPad(1234, 3), "1234");
    EXPECT_EQ(Transform::numberToStringZeroPad(0, 2), "00");
}

TEST(Transform, DigitsOfAnyNumber) {
    // The sign is not counted and zero has one digit. INT_MIN is the edge case, as its magnitude
    // does not fit in an int and cannot be had by negating it.
    const struct {
        int number;
        int digits;
    } rows[] = {{1, 1},        {9, 1}, {10, 2},  {999, 3},      {1000, 4},
                {INT_MAX, 10}, {0, 1}, {-25, 2}, {INT_MIN, 10}, {-1, 1}};
    for (const auto& row : rows)
        EXPECT_EQ(Transform::countDigits(row.number), row.digits) << row.number;
}

TEST(Transform, DurationsInWords) {
    // In "remain-short", seconds from ten on go in tens and turn up at the third second: 12999 ms
    // is 10 s, 13000 ms is 20 s. The last steps are held below the next unit, so 59999 ms is 50 s
    // and 3599000 ms is 59 m. Minutes and hours turn up just past the half: 90 minutes are 1 h, 91
    // are 2 h. Hours may still reach 24 before days begin.
    const struct {
        qint64 ms;
        const char* format;
        const char* expected;
    } rows[] = {
        {0, "remain-short", "0 s"},
        {9999, "remain-short", "9 s"},
        {12999, "remain-short", "10 s"},
        {13000, "remain-short", "20 s"},
        {22999, "remain-short", "20 s"},
        {23000, "remain-short", "30 s"},
        {59999, "remain-short", "50 s"},
        {61000, "remain-short", "1 m"},
        {91000, "remain-short", "2 m"},
        {3599000, "remain-short", "59 m"},
        {5400000, "remain-short", "1 h"},
        {5460000, "remain-short", "2 h"},
        {86399999, "remain-short", "24 h"},
        {86400000, "remain-short", "1 d"},
        {3 * 86400000LL + 7200000, "remain-short", "3 d"},
        {1000, "remain", "1 second(s)"},
        {45000, "remain", "50 second(s)"},
        {120000, "remain", "2 minute(s)"},
        {7200000, "remain", "2 hour(s)"},
        {2 * 86400000LL, "remain", "2 day(s)"},
        {5000, "left", "5 second(s) ago"},
        {3 * 60000, "left", "3 minute(s) ago"},
        {3600000, "left", "1 hour(s) ago"},
        {86400000, "left", "1 day(s) ago"},
        // QTime formats; without hours their "H:" goes.
        {125000, "mm:ss", "02:05"},
        {125000, "H:mm:ss", "02:05"},
        {125000, "HH:mm:ss", "02:05"},
        {3725000, "H:mm:ss", "1:02:05"},
        {125000, "hh:mm:ss", "00:02:05"},
        {3725123, "hh:mm:ss.zzz", "01:02:05.123"},
        {90000000, "hh:mm:ss.zzz", ""},
    };
    // The 90000000 ms row is 25 hours, more than a QTime can hold, and gives an empty text.
    for (const auto& row : rows)
        EXPECT_EQ(Transform::timeToString(row.ms, QString::fromUtf8(row.format)), row.expected)
            << row.ms << " " << row.format;
    EXPECT_EQ(Transform::timeToString(3725123), "01:02:05.123");
}

TEST(Transform, Countdowns) {
    // Below a minute the minutes take one digit, from a minute on two. There are no hours, so 3600
    // seconds are 60:00.
    const struct {
        int secs;
        const char* expected;
    } rows[] = {{5, "0:05"},   {0, "0:00"},    {59, "0:59"},
                {65, "01:05"}, {600, "10:00"}, {3600, "60:00"}};
    for (const auto& row : rows) EXPECT_EQ(Transform::countdownToString(row.secs), row.expected);
}

TEST(Transform, DatesWithCapitalNames) {
    // French writes day and month names in lower case, so those rows show the first letter being
    // raised. The purely numeric format has nothing to raise.
    const QDateTime thursday(QDate(2020, 2, 6), QTime(14, 30));
    const struct {
        QLocale locale;
        const char* format;
        const char* expected;
    } rows[] = {
        {QLocale(QLocale::French, QLocale::France), "d MMMM yyyy", "6 Février 2020"},
        {QLocale(QLocale::French, QLocale::France), "dddd d MMMM", "Jeudi 6 Février"},
        {QLocale(QLocale::French, QLocale::France), "d MMM yyyy", "6 Fév 2020"},
        {QLocale(QLocale::French, QLocale::France), "dd.MM.yyyy", "06.02.2020"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "MMM d, ddd", "Feb 6, Thu"},
    };
    for (const auto& row : rows) {
        // Ends with each round, so no row inherits the locale of the one before.
        DefaultLocale locale(row.locale);
        EXPECT_EQ(Transform::dateTimeToString(thursday, QString::fromUtf8(row.format)),
                  QString::fromUtf8(row.expected))
            << row.format;
    }

    DefaultLocale russian(QLocale(QLocale::Russian, QLocale::Russia));
    // Russian dates put the month in another case form; a month standing alone needs this one. A
    // month outside the year gives an empty text.
    EXPECT_EQ(Transform::standaloneMonthName(1), QString::fromUtf8("Январь"));
    EXPECT_EQ(Transform::standaloneMonthName(13), QString());
    // Stacked on the Russian guard: it is destroyed first and restores Russian, then the other
    // restores the original.
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Transform::standaloneMonthName(3, QLocale::ShortFormat), "Mar");

    EXPECT_EQ(Transform::today(), QDateTime(QDate::currentDate(), QTime(0, 0)));
}

TEST_F(TransformEnglish, DatesAndTimesParsed) {
    EXPECT_EQ(Transform::parseDateTime(QStringLiteral("05.03.2020 14:30")),
              QDateTime(QDate(2020, 3, 5), QTime(14, 30)));
    // The default format is day.month.year with a time, so an ISO date parses only when its format
    // is passed, and then starts at midnight.
    EXPECT_FALSE(Transform::parseDateTime(QStringLiteral("2020-03-05")).isValid());
    EXPECT_EQ(Transform::parseDateTime(QStringLiteral("2020-03-05"), QStringLiteral("yyyy-MM-dd")),
              QDateTime(QDate(2020, 3, 5), QTime(0, 0)));

    // The base lends its date and its UTC setting, while its own 8:00 is replaced. Without a base,
    // the current date is used.
    const QDateTime base(QDate(2020, 3, 5), QTime(8, 0), Qt::UTC);
    EXPECT_EQ(Transform::parseTime(QStringLiteral("14:30"), QStringLiteral("hh:mm"), base),
              QDateTime(QDate(2020, 3, 5), QTime(14, 30), Qt::UTC));
    EXPECT_EQ(Transform::parseTime(QStringLiteral("14:30")).date(), QDate::currentDate());

    using namespace std::chrono;
    const auto point = system_clock::time_point(seconds(1600000000) + milliseconds(999));
    EXPECT_EQ(Transform::fromTimePoint(point), QDateTime::fromSecsSinceEpoch(1600000000));
    // QDateTime equality compares moments only, so the time zone kind needs a check of its own.
    EXPECT_EQ(Transform::fromTimePoint(point).timeSpec(), Qt::LocalTime);
    // Fractions are cut toward zero: -1.5 seconds become -1, where rounding down would give -2.
    EXPECT_EQ(Transform::fromTimePoint(system_clock::time_point(milliseconds(-1500))),
              QDateTime::fromSecsSinceEpoch(-1));
}

TEST(Transform, TextsAndEmoji) {
    // The count is of code points, not of UTF-16 units: "a" and an emoji outside the basic plane
    // take three units but count as 2. A variation selector counts by itself, which makes the last
    // row 6. Smileys typed in ASCII are not emoji.
    const struct {
        QString text;
        quint64 codePoints;
        bool emoji;
    } rows[] = {
        {QString(), 0, false},
        {QStringLiteral("plain"), 5, false},
        {QString::fromUtf8("a\xF0\x9F\x98\x80"), 2, true},
        {QString::fromUtf8("\xC3\xA4"), 1, false},
        {QStringLiteral(":-) <3"), 6, false},
        {QString::fromUtf8("say \xE2\x98\xBA\xEF\xB8\x8F"), 6, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Transform::countUnicodeSymbols(row.text), row.codePoints)
            << row.text.toStdString();
        EXPECT_EQ(Transform::containsEmoji(row.text), row.emoji) << row.text.toStdString();
        // The text comes back unchanged, even in the rows that hold emoji.
        EXPECT_EQ(Transform::escapeEmoji(row.text), row.text);
    }
}

TEST(Transform, PixmapBase64RoundTrip) {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(200, 10, 20));
    // One transparent pixel shows that alpha survives. Its colour is black because premultiplied
    // storage would wipe out any other colour at zero alpha.
    image.setPixelColor(2, 1, QColor(0, 0, 0, 0));
    const QString text = Transform::pixmapToBase64(QPixmap::fromImage(image));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.endsWith(QLatin1Char('=')) || text.size() % 4 == 0);
    const QPixmap back = Transform::base64ToPixmap(text);
    ASSERT_FALSE(back.isNull());
    // QImage equality also compares the format, and a pixmap may hold its pixels in a different
    // one.
    EXPECT_EQ(back.toImage().convertToFormat(QImage::Format_ARGB32), image);

    EXPECT_TRUE(Transform::pixmapToBase64(QPixmap()).isNull());
    // "AAAA" is valid Base64 but no image, so decoding alone is not enough.
    for (const QString& bad :
         {QString(), QString(""), QStringLiteral("!!!"), QStringLiteral("AAAA")})
        EXPECT_TRUE(Transform::base64ToPixmap(bad).isNull()) << bad.toStdString();
}

// usingAmPmFormat and distanceToString follow the system locale the process
// started with: each row runs this test again in a child with LC_ALL set.
TEST(TransformSystemLocale, DistancesAndClockFollowTheStartingLocale) {
    // Marks the child. Without this check each child would start further children.
    const QByteArray child = qgetenv("BASE_TEST_SYSTEM_LOCALE");
    if (child.isEmpty()) {
        for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
            base_test::Helper run(QString(),
                                  {QStringLiteral("--gtest_filter=TransformSystemLocale.*")},
                                  {{"LC_ALL", locale}, {"BASE_TEST_SYSTEM_LOCALE", locale}},
                                  QCoreApplication::applicationFilePath());
            ASSERT_TRUE(run.finish()) << locale;
            // The child's failed expectations reach the parent only as its exit code, so its
            // output is added to the message.
            EXPECT_EQ(run.process().exitCode(), 0)
                << locale << "\n"
                << run.process().readAllStandardOutput().toStdString();
        }
        return;
    }
    const bool imperial = child.startsWith("en_US");
    // Metres last up to 1000 and feet up to a mile, so 1609 m is 5279 ft and 1610 m is 1 mi. A
    // decimal is dropped when the uncut value has zero tenths (1.05 is 1 km), but kept when
    // rounding produced the zero (1.999 is 2.0 km).
    const struct {
        int meters;
        const char* metric;
        const char* imperial;
    } rows[] = {
        {0, "0 m", "0 ft"},          {1000, "1000 m", "3281 ft"}, {1050, "1 km", "3445 ft"},
        {1100, "1.1 km", "3609 ft"}, {1999, "2.0 km", "1.2 mi"},  {1609, "1.6 km", "5279 ft"},
        {1610, "1.6 km", "1 mi"},    {1800, "1.8 km", "1.1 mi"},  {16093, "16 km", "10.0 mi"},
    };
    // The interface language does not change them.
    DefaultLocale french(QLocale(QLocale::French, QLocale::France));
    for (const auto& row : rows)
        EXPECT_EQ(Transform::distanceToString(row.meters), imperial ? row.imperial : row.metric)
            << row.meters;
    EXPECT_EQ(Transform::usingAmPmFormat(), imperial);
    // Set without a guard of its own; `french` still restores the original default at the end of
    // the test.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Transform::usingAmPmFormat(), imperial);
    const QString time = Transform::timeToString(QDateTime(QDate(2020, 3, 5), QTime(15, 7)));
    if (imperial)
        EXPECT_TRUE(time.startsWith(QStringLiteral("3 "))) << time.toStdString();
    else
        EXPECT_EQ(time, "15:07");
}

}  // namespace
