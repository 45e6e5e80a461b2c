/*
 * Turns raw numbers, times and pictures into short texts, mostly by scaling a value to a unit and
 * setting it into a "%1" pattern. Counts are scaled by integer division, so they are cut and not
 * rounded, and then written by small helpers at the top. Sizes and rates are divided by 1024 step
 * by step and share doubleToString for their digits. The system locale captured at start-up
 * decides between am/pm and 24 hours and between metres and feet; the other locale-dependent texts
 * ask for the default locale at each call.
 */
#include "base/Transform.h"

#include "base/Emoji.h"

#include <corvane/text_convert.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QRegularExpression>
#include <QTime>

#include <cmath>
#include <cstdlib>

namespace Base {
namespace {

// The system locale as the program found it when it started.
const QLocale startupSystemLocale = QLocale::system();

// With n at -1 a "%n" stays untouched and the caller fills "%1" itself; with n from 0 on, Qt picks
// the plural form and puts the number in for "%n".
QString translated(const char* text, int n = -1) {
    return QCoreApplication::translate("QCoreApplication", text, nullptr, n);
}

// n tenths as "12" or "12.3", always with a point.
QString tenths(qint64 n) {
    if (n % 10 == 0) return QString::number(n / 10);
    return QString::number(static_cast<double>(n) / 10.0, 'f', 1);
}

QString wholeUnits(qint64 value, const char* unit) {
    return QString::fromLatin1(unit).arg(static_cast<double>(value), 0, 'g', 6);
}

// Decimal digits of a non-negative number, less one.
int order(qint64 value) {
    int result = 0;
    while (value >= 10) {
        value /= 10;
        ++result;
    }
    return result;
}

}  // namespace

// Integer division cuts the surplus: 1999 / 100 is 19, so 1999 reads "1.9k" and never "2k".
// Negative values take the first branch and stay plain.
QString Transform::countToString(int value) {
    if (value <= 999) return QString::number(value);
    if (value <= 99999) return QStringLiteral("%1k").arg(tenths(value / 100));
    if (value <= 999999) return wholeUnits(value / 1000, "%1k");
    return QStringLiteral("%1m").arg(tenths(value / 100000));
}

QString Transform::countToString(int value, int cutomOrder) {
    const int o = value > 0 ? order(value) : 0;
    // Widened to 64 bits so that adding or subtracting 2 cannot overflow for a cutomOrder near the
    // limits of int. For example, 12345678 has order 7; with cutomOrder 4 the window is 2 to 6, so
    // the switch forces thousands and gives "12345.6k".
    if (static_cast<qint64>(cutomOrder) - 2 <= o && o <= static_cast<qint64>(cutomOrder) + 2)
        return countToString(value);
    switch (cutomOrder) {
        case 3:
        case 4:
            return QStringLiteral("%1k").arg(tenths(value / 100));
        case 5:
            return wholeUnits(value / 1000, "%1k");
        case 6:
        case 7:
            return QStringLiteral("%1m").arg(tenths(value / 100000));
        case 8:
            return wholeUnits(value / 1000000, "%1m");
        default:
            return QString::number(value);
    }
}

QString Transform::doubleToString(double value, unsigned int precision) {
    const int digits = static_cast<int>(std::min(precision, 99u));
    QString text = QLocale().toString(value, 'f', digits);
    // All or nothing: with two decimals "3.00" becomes "3" but "3.50" stays. The extra character
    // chopped is the separator. Without the digits > 0 test every text would match the empty
    // suffix and lose its last digit.
    if (digits > 0 && text.endsWith(QString(digits, QLatin1Char('0')))) text.chop(digits + 1);
    return text;
}

QString Transform::timeToString(qint64 time, const QString& format) {
    const qint64 days = time / 86400000;
    // Hours count the whole duration, not the rest after the days; 24 or more make the QTime below
    // invalid, hence its empty text.
    const qint64 hours = time / 3600000;
    const qint64 minutes = (time % 3600000) / 60000;
    const qint64 seconds = (time % 60000) / 1000;
    const qint64 milliseconds = time % 1000;

    enum Unit { Days, Hours, Minutes, Seconds };
    // Rows follow the order of Unit and columns the values of form, so the three must change
    // together. The first column takes its number through "%1", the others through the plural
    // "%n".
    static const char* const texts[][3] = {
        {"%1 d", "%n day(s) ago", "%n day(s)"},
        {"%1 h", "%n hour(s) ago", "%n hour(s)"},
        {"%1 m", "%n minute(s) ago", "%n minute(s)"},
        {"%1 s", "%n second(s) ago", "%n second(s)"},
    };
    int form = -1;
    if (format == QLatin1String("remain-short"))
        form = 0;
    else if (format == QLatin1String("left"))
        form = 1;
    else if (format == QLatin1String("remain"))
        form = 2;

    if (form < 0) {
        QString timeFormat = format;
        // Matches the capital H only. The default "hh:" stays, so 5000 ms read "00:00:05.000".
        if (hours == 0) timeFormat.remove(QRegularExpression(QStringLiteral("(H)+:")));
        return QTime(static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds),
                     static_cast<int>(milliseconds))
            .toString(timeFormat);
    }

    Unit unit;
    qint64 number;
    if (days >= 1) {
        unit = Days;
        number = days;
    } else if (hours >= 1) {
        unit = Hours;
        // Past the half hour the next hour is named: 2 h 31 min gives 3, 2 h 30 min gives 2. Days
        // are cut instead, so 47 hours are 1 day.
        number = hours + (minutes > 30 ? 1 : 0);
    } else if (minutes >= 1) {
        unit = Minutes;
        // 59 minutes are never rounded up, which keeps "60 minutes" from appearing: 59 min 45 s
        // stay 59.
        number = minutes + (seconds > 30 && minutes != 59 ? 1 : 0);
    } else {
        unit = Seconds;
        // Tens from 10 s on: 13-22 s say 20 s, 43-59 s say 50 s.
        const qint64 rounded = seconds % 10 > 2 && seconds < 50 ? seconds + 9 : seconds;
        // Up to 9 s the exact number is kept. Above, adding 9 before the cut to tens rounds up: 13
        // becomes 22 and then 20, while 12 is left alone and gives 10. No rounding up from 50 s
        // on, so 60 never shows.
        number = seconds <= 9 ? seconds : rounded / 10 * 10;
    }
    const char* text = texts[unit][form];
    if (form == 0) return translated(text).arg(number);
    return translated(text, static_cast<int>(number));
}

QString Transform::countdownToString(int secs) {
    const int minutes = secs / 60;
    const int seconds = secs % 60;
    QString secondsText = QString::number(seconds);
    if (seconds <= 9) secondsText.prepend(QLatin1Char('0'));
    QString minutesText = QString::number(static_cast<double>(minutes), 'g', 6);
    if (minutes >= 1 && minutes <= 9) minutesText.prepend(QLatin1Char('0'));
    return minutesText + QLatin1Char(':') + secondsText;
}

QString Transform::dateTimeToString(const QDateTime& time, const QString& format) {
    const QLocale locale;
    QString text = locale.toString(time, format);
    // Renders the month or weekday part of the format on its own to learn how the name looks
    // inside the full text, then swaps in the capitalised form. In French "d MMMM" gives "5
    // janvier"; the name alone is "janvier", so the result is "5 Janvier".
    for (const char* pattern : {"M{3,4}", "d{3,4}"}) {
        const QRegularExpressionMatch match =
            QRegularExpression(QString::fromLatin1(pattern)).match(format);
        if (!match.hasMatch()) continue;
        const QString name = locale.toString(time, match.captured());
        if (name.isEmpty()) continue;
        QString capitalised = name;
        capitalised[0] = locale.toUpper(name.left(1)).at(0);
        // Some locales write short names longer than three letters or with a point; a three-letter
        // pattern is held to three characters.
        if (match.capturedLength() == 3) capitalised.truncate(3);
        text.replace(name, capitalised, Qt::CaseSensitive);
    }
    return text;
}

QDateTime Transform::today() {
    // Where a clock change skips midnight, startOfDay gives the first moment of the day that
    // exists.
    return QDate::currentDate().startOfDay();
}

bool Transform::usingAmPmFormat() {
    static const bool answer = startupSystemLocale.timeFormat(QLocale::LongFormat)
                                   .contains(QLatin1String("ap"), Qt::CaseInsensitive);
    return answer;
}

QString Transform::timeToString(const QDateTime& time) {
    // The system locale chooses the pattern, but the default locale writes it. The am/pm form
    // leaves the minutes out.
    return QLocale().toString(time,
                              usingAmPmFormat() ? QStringLiteral("h ap") : QStringLiteral("hh:mm"));
}

QDateTime Transform::parseDateTime(const QString& str, const QString& format) {
    return QLocale().toDateTime(str, format);
}

QDateTime Transform::parseTime(const QString& str, const QString& format,
                               const QDateTime& dateTime) {
    QDateTime result = dateTime;
    // Replaces the whole time of day, so seconds missing from the format become 0. For text that
    // does not match, setTime receives an invalid time and sets midnight; the date stays.
    result.setTime(QLocale().toTime(str, format));
    return result;
}

QString Transform::storageSizeToString(quint64 size, const QString& format) {
    if (size <= 1023) return QStringLiteral("%1 b").arg(size);
    const QString cap = format.toUpper();
    const double v = static_cast<double>(size) / 1024.0;
    // Smaller units are tested first, so the format can only stop the climb, never force a larger
    // unit: 500 bytes with "G" stay "500 b", while 5 GB with "M" are shown as 5120 MB.
    if (v < 1024.0 || cap == QLatin1String("K"))
        return QStringLiteral("%1 kB").arg(doubleToString(v, 0));
    if (v / 1024.0 < 1024.0 || cap == QLatin1String("M"))
        return QStringLiteral("%1 MB").arg(doubleToString(v / 1024.0, 1));
    if (v / (1024.0 * 1024.0) < 1024.0 || cap == QLatin1String("G"))
        return QStringLiteral("%1 GB").arg(doubleToString(v / (1024.0 * 1024.0), 1));
    return QStringLiteral("%1 TB").arg(
        doubleToString(static_cast<double>(size) / (1024.0 * 1024.0 * 1024.0 * 1024.0), 1));
}

QString Transform::speedToString(qint64 size) {
    if (size <= 1023) return QStringLiteral("%1 bps").arg(size);
    static const char* const units[] = {"%1 Kbps", "%1 Mbps", "%1 Gbps"};
    double value = static_cast<double>(size);
    for (const char* unit : units) {
        value /= 1024.0;
        if (value < 1024.0) return QString::fromLatin1(unit).arg(doubleToString(value, 0));
    }
    // The loop leaves the value in Gbps, at 1024 or more, so one more division gives Tbps.
    return QStringLiteral("%1 Tbps").arg(doubleToString(value / 1024.0, 0));
}

QString Transform::distanceToString(int meters) {
    if (startupSystemLocale.measurementSystem() == QLocale::MetricSystem) {
        if (meters <= 1000) return translated("%1 m").arg(meters);
        // The decimal is left out while it would be 0 after cutting: 1050 m read "1 km", 1100 m
        // "1.1 km". The test on feet below does the same with 528 ft, a tenth of a mile.
        const int decimals = meters % 1000 <= 99 ? 0 : 1;
        return translated("%1 km").arg(QString::number(meters / 1000.0, 'f', decimals));
    }
    const long feet = std::lround(meters * 3.28084);
    if (feet <= 5280) return translated("%1 ft").arg(feet);
    const int decimals = feet % 5280 <= 527 ? 0 : 1;
    return translated("%1 mi").arg(QString::number(feet / 5280.0, 'f', decimals));
}

QString Transform::priceToString(double value) {
    // Zero and negative prices end here too, with a null text.
    if (value < 1e-15) return QString();
    int decimals = 0;
    if (std::fmod(value, 1.0) > 0) decimals = std::fmod(value, 0.1) > 0 ? 2 : 1;
    return QString::number(value, 'f', decimals);
}

QPixmap Transform::base64ToPixmap(const QString& base64) {
    QPixmap pixmap;
    if (base64.isNull()) return pixmap;
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    if (bytes.isEmpty()) return pixmap;
    // Expects what pixmapToBase64 wrote, a pixmap in QDataStream form, not the bare bytes of an
    // image file. Both sides use the stream's default version, so a version set on one must be set
    // on the other.
    QDataStream stream(bytes);
    stream >> pixmap;
    return pixmap;
}

QString Transform::pixmapToBase64(const QPixmap& pixmap) {
    if (pixmap.isNull()) return QString();
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << pixmap;
    }
    if (bytes.isEmpty()) return QString();
    return QString::fromLatin1(bytes.toBase64());
}

quint64 Transform::countUnicodeSymbols(const QString& str) {
    return corvane::utf8_length(str.toUtf8().toStdString());
}

QString Transform::escapeEmoji(const QString& str) {
    return str;
}

bool Transform::containsEmoji(const QString& str) {
    return !Emoji::split(str.toUtf8().toStdString()).empty();
}

QString Transform::standaloneMonthName(int month, QLocale::FormatType type) {
    QString name = QLocale().standaloneMonthName(month, type);
    // Writing to name[0] needs a first character, and QLocale returns an empty name for a month
    // out of range.
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name;
}

QString Transform::numberToStringZeroPad(int number, int digitsNum) {
    return QStringLiteral("%1").arg(number, digitsNum, 10, QLatin1Char('0'));
}

int Transform::countDigits(int number) {
    // Widened before the sign is dropped, because the absolute value of the smallest int does not
    // fit an int.
    return order(std::llabs(static_cast<qint64>(number))) + 1;
}

QDateTime Transform::fromTimePoint(std::chrono::system_clock::time_point point) {
    const qint64 nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
    // The division drops the fraction towards zero: 1.9 s after the epoch become 1.
    return QDateTime::fromSecsSinceEpoch(nanoseconds / 1000000000);
}

}  // namespace Base
