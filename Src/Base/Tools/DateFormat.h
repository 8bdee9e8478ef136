#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

// ICU date patterns used verbatim ("yyyy-MM-dd HH:mm:ss.SSS", "hh:mm" ...), in the local time zone
// unless another is set. Not thread-safe: callers that share one instance lock around it.
class DateFormat
{
public:
    // Calendar fields of a moment, as ICU's Gregorian calendar of a locale reads them locally.
    struct Fields
    {
        int year = 0;
        int month = 0; // 1 to 12
        int day = 0;
        int weekday = 0; // 1 Sunday to 7 Saturday
        int weekOfYear = 0;
        int hour = 0;
        int minute = 0;
        qint64 julianDay = 0;
    };

    // The numeric patterns of the wire must not depend on the user's locale.
    static constexpr const char* PosixLocale = "en_US_POSIX";

    explicit DateFormat(const QString& pattern = QString(),
                        const QString& locale = QLatin1String(PosixLocale));
    ~DateFormat();
    DateFormat(const DateFormat&) = delete;
    DateFormat& operator=(const DateFormat&) = delete;

    void setPattern(const QString& pattern);
    // An ICU zone id or abbreviation ("UTC", "GMT", "Asia/Shanghai"); false and no change when
    // ICU doesn't know it.
    bool setTimeZone(const QString& zone);

    QString format(const QDateTime& date) const;
    // A null date unless the whole text has the pattern's exact form (see hasForm) and names a
    // real moment. Only fixed-width numeric patterns parse.
    QDateTime parse(const QString& text) const;

    // True when `text` has exactly the form of a fixed-width numeric pattern: every run of
    // y, M, d, H, h, k, K, m, s or S letters stands for as many ASCII digits, quoted and other
    // characters for themselves. Any other pattern letter fails. Texts from outside are checked
    // this way before a date library reads them.
    static bool hasForm(const QString& text, const QString& pattern);

    // `calendar` is an ICU calendar type ("gregorian").
    static Fields fields(const QDateTime& date, const QString& locale,
                         const QString& calendar = QStringLiteral("gregorian"));
    // ICU's best pattern for a skeleton in a locale ("j" gives the preferred hour format).
    static QString bestPattern(const QString& skeleton, const QString& locale);
    // True when the locale's preferred hour format ("j") carries an AM/PM marker.
    static bool uses12HourClock(const QString& locale);
    // The process's default locale as ICU knows it.
    static QString defaultLocale();
    // The id of ICU's default time zone, in which formats and fields without a zone of their own
    // read a moment.
    static QString defaultTimeZone();

private:
    void* m_format = nullptr; // UDateFormat
    QString m_pattern;
};
