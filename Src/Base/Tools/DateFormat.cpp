/*
 * Formats, parses and takes apart dates through ICU, with milliseconds since the epoch as the
 * common measure. An instance owns one ICU formatter; when that cannot be opened the handle stays
 * null, and format() and parse() give null results. The pattern is kept beside the handle because
 * parse() checks the text against it with hasForm() before ICU sees it. fields() uses no formatter
 * but a calendar cached per thread, and uses12HourClock() reads its answer out of the pattern that
 * bestPattern() finds.
 */
#include "Base/Tools/DateFormat.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// QString and ICU both hold UTF-16, so the text is lent without a copy. The pointer is good only
// while the string lives unchanged.
const UChar* uchars(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.constData());
}

int32_t ulength(const QString& text)
{
    return static_cast<int32_t>(text.size());
}

// Calls fill once with a stack buffer and, if that is too small, again with one of the length ICU
// reported: a result of 300 units gets 301, one more for the terminator. Fill must therefore give
// the same text both times. Any other failure yields a null string.
template <typename Fill> QString readUChars(Fill fill)
{
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = fill(buffer, 256, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        std::vector<UChar> big(static_cast<size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = fill(big.data(), static_cast<int32_t>(big.size()), &status);
        if (U_FAILURE(status)) {
            return QString();
        }
        return QString(reinterpret_cast<const QChar*>(big.data()), length);
    }
    if (U_FAILURE(status)) {
        return QString();
    }
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

// ucal_open takes an unknown zone ID without an error and falls back to GMT, so the ID is looked
// up first; this lookup does fail for an unknown one.
bool knownZone(const QString& zone)
{
    if (zone.isEmpty()) {
        return false;
    }
    UChar canonical[128];
    UBool isSystem = false;
    UErrorCode status = U_ZERO_ERROR;
    ucal_getCanonicalTimeZoneID(uchars(zone), ulength(zone), canonical, 128, &isSystem, &status);
    return U_SUCCESS(status);
}

UDateFormat* handle(void* format)
{
    return static_cast<UDateFormat*>(format);
}

// Opening an ICU calendar costs far more than reading its fields, and the message list reads
// fields for every row it lays out: each thread keeps the calendar of the last locale, calendar
// type and default zone it asked for.
class CalendarCache
{
public:
    CalendarCache() = default;
    CalendarCache(const CalendarCache&) = delete;
    CalendarCache& operator=(const CalendarCache&) = delete;
    ~CalendarCache()
    {
        if (m_calendar) {
            ucal_close(m_calendar);
        }
    }

    // The caller must not close the result, which lasts until a call with another key replaces it.
    // The key is stored only after a successful open, so a failure leaves no calendar behind and
    // the next call tries again.
    UCalendar* calendar(const QString& locale, const QString& type, const QString& zone)
    {
        if (m_calendar && locale == m_locale && type == m_type && zone == m_zone) {
            return m_calendar;
        }
        if (m_calendar) {
            ucal_close(m_calendar);
            m_calendar = nullptr;
        }
        UErrorCode status = U_ZERO_ERROR;
        char loc[ULOC_FULLNAME_CAPACITY] = {};
        // One byte is left for the terminator, which the zeroed buffer already holds.
        const QByteArray requested = locale.toUtf8().left(ULOC_FULLNAME_CAPACITY - 1);
        std::copy(requested.cbegin(), requested.cend(), loc);
        // The calendar type travels inside the locale ID: "en_US" with "buddhist" becomes
        // "en_US@calendar=buddhist". UCAL_DEFAULT below lets ICU follow that keyword, where
        // UCAL_GREGORIAN would override it.
        uloc_setKeywordValue("calendar", type.toUtf8().constData(), loc, sizeof loc, &status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        UCalendar* opened = ucal_open(uchars(zone), ulength(zone), loc, UCAL_DEFAULT, &status);
        if (U_FAILURE(status)) {
            return nullptr;
        }
        m_calendar = opened;
        m_locale = locale;
        m_type = type;
        m_zone = zone;
        return m_calendar;
    }

private:
    UCalendar* m_calendar = nullptr;
    QString m_locale;
    QString m_type;
    QString m_zone;
};

} // namespace

DateFormat::DateFormat(const QString& pattern, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray loc = locale.toUtf8();
    const QString start = pattern.isEmpty() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.SSS") : pattern;
    m_pattern = start;
    // No zone is passed, so the formatter works in ICU's default zone until setTimeZone()
    // succeeds.
    m_format = udat_open(UDAT_PATTERN, UDAT_PATTERN, loc.constData(), nullptr, -1, uchars(start),
                         ulength(start), &status);
    if (U_FAILURE(status)) {
        m_format = nullptr;
        return;
    }
    udat_setLenient(handle(m_format), false);
}

DateFormat::~DateFormat()
{
    if (m_format) {
        udat_close(handle(m_format));
    }
}

void DateFormat::setPattern(const QString& pattern)
{
    m_pattern = pattern;
    if (m_format) {
        udat_applyPattern(handle(m_format), false, uchars(pattern), ulength(pattern));
    }
}

bool DateFormat::setTimeZone(const QString& zone)
{
    if (!m_format || !knownZone(zone)) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar =
        ucal_open(uchars(zone), ulength(zone), PosixLocale, UCAL_GREGORIAN, &status);
    if (U_FAILURE(status)) {
        return false;
    }
    // The formatter takes its own copy, so the calendar opened here is closed straight away. It is
    // Gregorian whatever the locale of the formatter.
    udat_setCalendar(handle(m_format), calendar);
    ucal_close(calendar);
    return true;
}

QString DateFormat::format(const QDateTime& date) const
{
    if (!m_format || !date.isValid()) {
        return QString();
    }
    const UDate when = static_cast<UDate>(date.toMSecsSinceEpoch());
    return readUChars([&](UChar* out, int32_t cap, UErrorCode* status) {
        return udat_format(handle(m_format), when, out, cap, nullptr, status);
    });
}

// Tells whether the text has exactly the shape of the pattern, with one digit for each field
// letter. For "yyyy-MM-dd" it accepts "2024-01-05" but refuses "2024-1-5", where the second M
// meets "-". Values are not judged, so "2024-99-99" passes too. A pattern with a field outside
// numericFields, such as "EEE" or "a", matches no text.
bool DateFormat::hasForm(const QString& text, const QString& pattern)
{
    static const QString numericFields = QStringLiteral("yMdHhkKmsS");
    qsizetype at = 0;
    // Consumes one character of the text, and only when it matches.
    const auto literal = [&](QChar c) {
        if (at >= text.size() || text.at(at) != c)
            return false;
        ++at;
        return true;
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // "''" is a quote; "'…'" is literal text, in which "''" is a quote again.
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
                if (!literal(c))
                    return false;
                i += 2;
                continue;
            }
            // Ends only at the closing quote or by returning, so a quote left open refuses the
            // text. With "yyyy'T'HH" the T must stand in the text, as in "2024T09".
            for (++i;; ++i) {
                if (i >= pattern.size())
                    return false;
                if (pattern.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('\'')) {
                        if (!literal(pattern.at(i)))
                            return false;
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (!literal(pattern.at(i)))
                    return false;
            }
            continue;
        }
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!letter) {
            if (!literal(c))
                return false;
            ++i;
            continue;
        }
        if (!numericFields.contains(c))
            return false;
        for (; i < pattern.size() && pattern.at(i) == c; ++i, ++at) {
            if (at >= text.size() || text.at(at) < QLatin1Char('0') ||
                text.at(at) > QLatin1Char('9'))
                return false;
        }
    }
    // Text left over after the pattern is a mismatch as well.
    return at == text.size();
}

QDateTime DateFormat::parse(const QString& text) const
{
    // ICU's parser is not fed what the pattern cannot be: long digit runs in a field have made
    // it fail hard.
    if (!m_format || text.isEmpty() || !hasForm(text, m_pattern)) {
        return QDateTime();
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = 0;
    const UDate when =
        udat_parse(handle(m_format), uchars(text), ulength(text), &position, &status);
    // ICU may stop early and still report success, so the position must have reached the end of
    // the text.
    if (U_FAILURE(status) || position != ulength(text) || !std::isfinite(when)) {
        return QDateTime();
    }
    // Floor rounds down before 1970 too, where a plain cast would round towards zero: -0.5 becomes
    // -1, not 0.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(when)), Qt::UTC);
}

DateFormat::Fields DateFormat::fields(const QDateTime& date, const QString& locale,
                                      const QString& calendarType)
{
    Fields result;
    thread_local CalendarCache cache;
    // The default zone is part of the cache key, so a change of it opens a new calendar instead of
    // giving hours in the old zone.
    UCalendar* calendar = cache.calendar(locale, calendarType, defaultTimeZone());
    if (!calendar) {
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The cached calendar still holds the date of the last call, so the new one must be set before
    // any field is read.
    ucal_setMillis(calendar, static_cast<UDate>(date.toMSecsSinceEpoch()), &status);
    auto field = [&](UCalendarDateFields which) { return ucal_get(calendar, which, &status); };
    // The extended year runs on through the eras without a break: in the Gregorian calendar 1 BC
    // is 0 and 2 BC is -1.
    result.year = field(UCAL_EXTENDED_YEAR);
    // ICU counts months from 0, so January comes out as 1.
    result.month = field(UCAL_MONTH) + 1;
    result.day = field(UCAL_DATE);
    // ICU's numbering is kept: Sunday is 1 and Saturday 7.
    result.weekday = field(UCAL_DAY_OF_WEEK);
    result.weekOfYear = field(UCAL_WEEK_OF_YEAR);
    result.hour = field(UCAL_HOUR_OF_DAY);
    result.minute = field(UCAL_MINUTE);
    // A running day number that changes at local midnight, so subtracting two of them gives the
    // calendar days between two dates, even across a year's end.
    result.julianDay = field(UCAL_JULIAN_DAY);
    return result;
}

QString DateFormat::bestPattern(const QString& skeleton, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray loc = locale.toUtf8();
    UDateTimePatternGenerator* generator = udatpg_open(loc.constData(), &status);
    if (U_FAILURE(status)) {
        return QString();
    }
    const QString pattern = readUChars([&](UChar* out, int32_t cap, UErrorCode* st) {
        return udatpg_getBestPattern(generator, uchars(skeleton), ulength(skeleton), out, cap, st);
    });
    udatpg_close(generator);
    return pattern;
}

bool DateFormat::uses12HourClock(const QString& locale)
{
    // The skeleton "j" stands for the hour in the form the locale prefers, so a 12-hour locale
    // gives a pattern with the AM/PM field "a", such as "h a".
    const QString pattern = bestPattern(QStringLiteral("j"), locale);
    bool quoted = false;
    for (const QChar c : pattern) {
        // Quoted text is skipped because an "a" in a literal word is no field. A doubled quote
        // flips the flag twice and so leaves it as it was.
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char('a')) {
            return true;
        }
    }
    return false;
}

QString DateFormat::defaultLocale()
{
    return QString::fromUtf8(uloc_getDefault());
}

QString DateFormat::defaultTimeZone()
{
    return readUChars([](UChar* out, int32_t cap, UErrorCode* status) {
        return ucal_getDefaultTimeZone(out, cap, status);
    });
}
