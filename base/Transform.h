// Display texts for counts, durations, dates, sizes, rates, distances and
// prices, dates parsed back, pictures as Base64 text and emoji detection.
//
// Every operation formats with the application's default locale at the
// time of the call, except usingAmPmFormat and distanceToString, which
// follow the system locale as it was when the program started. Translatable
// texts use the context "QCoreApplication". Stateless apart from the
// am/pm answer, worked out once; meant for the GUI thread.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <chrono>

namespace Base {

class Transform : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool usingAmPmFormat READ usingAmPmFormat CONSTANT)

public:
    // 999, 1.1k, 15.6k, 123k, 1.2m: tenths of thousands below 100,000,
    // whole thousands below a million, tenths of millions above.
    Q_INVOKABLE static QString countToString(int value);
    // As above while the value's order of magnitude lies within 2 of
    // cutomOrder; otherwise the unit that order asks for (3-4: tenths of
    // thousands, 5: thousands, 6-7: tenths of millions, 8: millions, any
    // other: the plain number).
    Q_INVOKABLE static QString countToString(int value, int cutomOrder);
    // Locale digits with `precision` decimals; decimals that are all zero
    // are dropped with their separator.
    Q_INVOKABLE static QString doubleToString(double value, unsigned int precision = 0);
    // A duration in milliseconds as "remain" ("2 hour(s)"), "remain-short"
    // ("2 h") or "left" ("2 hour(s) ago"): the largest whole unit, rounded
    // as a person would say it. Any other format is a QTime format; without
    // hours its "H:" parts go. From 24 hours on that form is empty.
    Q_INVOKABLE static QString timeToString(qint64 time,
                                            const QString& format = QStringLiteral("hh:mm:ss.zzz"));
    // Seconds as minutes:seconds ("0:05", "01:05", "10:00").
    Q_INVOKABLE static QString countdownToString(int secs);
    // The locale's text, month and day names with a capital initial.
    Q_INVOKABLE static QString dateTimeToString(const QDateTime& time, const QString& format);
    // Today at 00:00 local time.
    Q_INVOKABLE static QDateTime today();
    // The hour ("3 PM") where the system's clock shows am/pm, else "hh:mm".
    Q_INVOKABLE static QString timeToString(const QDateTime& time);
    // Invalid when the text does not match the format.
    Q_INVOKABLE static QDateTime parseDateTime(
        const QString& str, const QString& format = QStringLiteral("dd.MM.yyyy hh:mm"));
    // dateTime with its time of day read from str.
    Q_INVOKABLE static QDateTime parseTime(
        const QString& str, const QString& format = QStringLiteral("hh:mm"),
        const QDateTime& dateTime = QDateTime::currentDateTime());
    // Bytes in b, kB, MB, GB or TB (powers of 1024); format "K", "M" or "G"
    // (any case) names the largest unit to climb to.
    Q_INVOKABLE static QString storageSizeToString(quint64 size, const QString& format = QString());
    // A rate in bps, Kbps ... Tbps (powers of 1024).
    Q_INVOKABLE static QString speedToString(qint64 size);
    // Metres or kilometres, or feet or miles where the system measures so.
    Q_INVOKABLE static QString distanceToString(int meters);
    // 0, 1 or 2 decimals as the price needs; null below 1e-15.
    Q_INVOKABLE static QString priceToString(double value);
    // A pixmap as Base64 of its QDataStream form, and back. Null in, null
    // out; undecodable text gives a null pixmap.
    Q_INVOKABLE static QPixmap base64ToPixmap(const QString& base64);
    Q_INVOKABLE static QString pixmapToBase64(const QPixmap& pixmap);
    // Code points, not UTF-16 units.
    Q_INVOKABLE static quint64 countUnicodeSymbols(const QString& str);
    // The text as it is.
    Q_INVOKABLE static QString escapeEmoji(const QString& str);
    Q_INVOKABLE static bool containsEmoji(const QString& str);
    // The locale's stand-alone month name with a capital initial; empty for
    // a month outside 1 to 12.
    Q_INVOKABLE static QString standaloneMonthName(int month,
                                                   QLocale::FormatType type = QLocale::LongFormat);
    // number right-aligned in digitsNum places with leading zeros; never cut.
    Q_INVOKABLE static QString numberToStringZeroPad(int number, int digitsNum);
    // Decimal digits of the number without its sign; 1 for 0.
    Q_INVOKABLE static int countDigits(int number);

    // Local date and time of a system-clock time point, to the second.
    static QDateTime fromTimePoint(std::chrono::system_clock::time_point point);

    // Whether the system's long time format shows am/pm; the first answer is
    // kept for the rest of the run.
    static bool usingAmPmFormat();
};

}  // namespace Base
