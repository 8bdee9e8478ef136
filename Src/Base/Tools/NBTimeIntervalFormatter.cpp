/*
 * Builds a time label from a day part and a clock part. The day part depends on how many calendar
 * days the date lies before the reference, the clock part on the locale's 12 or 24-hour habit.
 * Settings sit behind a mutex and are copied out before any formatting, while the ICU formats are
 * kept per thread and need no lock.
 */
#include "Base/Tools/NBTimeIntervalFormatter.h"

#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/DateFormat.h"

#include <cmath>
#include <memory>

namespace {

// The label's formats, opened once per thread: ICU formats are not thread-safe, and opening one
// costs more than the rest of a label. A format reads the default zone it was opened in, so the
// set is opened again when that zone changes.
class LabelFormats
{
public:
    // The reference belongs to the calling thread and must not be handed to another. The zone is
    // compared on each call, so a zone change shows in the next label.
    static LabelFormats& current()
    {
        thread_local LabelFormats formats;
        const QString zone = DateFormat::defaultTimeZone();
        if (!formats.m_open || zone != formats.m_zone) {
            formats.open(zone);
        }
        return formats;
    }

    std::unique_ptr<DateFormat> monthDay;
    std::unique_ptr<DateFormat> yearMonthDay;
    std::unique_ptr<DateFormat> hour24;
    std::unique_ptr<DateFormat> hour12;

private:
    void open(const QString& zone)
    {
        monthDay = std::make_unique<DateFormat>(QStringLiteral("MM-dd"));
        yearMonthDay = std::make_unique<DateFormat>(QStringLiteral("yyyy-MM-dd"));
        hour24 = std::make_unique<DateFormat>(QStringLiteral("HH:mm"));
        hour12 = std::make_unique<DateFormat>(QStringLiteral("hh:mm"));
        m_zone = zone;
        m_open = true;
    }

    bool m_open = false;
    QString m_zone;
};

} // namespace

NBTimeIntervalFormatter::NBTimeIntervalFormatter()
    : m_locale(DateFormat::defaultLocale()), m_calendar(QStringLiteral("gregorian")),
      m_twelveHour(DateFormat::uses12HourClock(m_locale))
{}

QString NBTimeIntervalFormatter::stringForTimeIntervalFromDate(const QDateTime& date,
                                                               const QDateTime& reference) const
{
    if (!date.isValid() || !reference.isValid()) {
        return QString();
    }
    QString locale;
    QString calendar;
    bool twelveHour = false;
    {
        // Locale, calendar and clock habit are copied under one lock, so a label can't mix old and
        // new settings, and the slower formatting runs unlocked.
        std::lock_guard lock(m_mutex);
        locale = m_locale;
        calendar = m_calendar;
        twelveHour = m_twelveHour;
    }
    const DateFormat::Fields d = DateFormat::fields(date, locale, calendar);
    const DateFormat::Fields r = DateFormat::fields(reference, locale, calendar);
    // Counts calendar days, not spans of 24 hours: 23:59 seen at 00:01 the next day gives 1 and
    // reads as yesterday.
    const qint64 daysBefore = r.julianDay - d.julianDay;

    const LabelFormats& formats = LabelFormats::current();
    QString label;
    // Today has no day part; the label is just the time.
    if (daysBefore == 0) {
    } else if (daysBefore == 1) {
        label = QStringLiteral("昨天 ");
    } else if (daysBefore == 2) {
        label = QStringLiteral("前天 ");
    } else if (daysBefore >= 1 && d.year == r.year && d.weekOfYear == r.weekOfYear) {
        // Reached from three days back: a Monday seen on Friday of the same week gives "周一 ".
        label = week(d.weekday) + QLatin1Char(' ');
    } else {
        // Takes older dates and also dates after the reference, whose day count is negative. The
        // year appears only when it differs: 2023-12-28 seen on 2024-01-05 keeps "2023-12-28".
        const DateFormat& day = d.year == r.year ? *formats.monthDay : *formats.yearMonthDay;
        label = day.format(date) + QLatin1Char(' ');
    }

    if (!twelveHour) {
        return label + formats.hour24->format(date);
    }
    const bool afternoon = d.hour > 12 || (d.hour == 12 && d.minute > 0);
    label += afternoon ? QStringLiteral("下午 ") : QStringLiteral("上午 ");
    return label + formats.hour12->format(date);
}

QString NBTimeIntervalFormatter::stringForTimeInterval(double seconds) const
{
    const QDateTime now = NBTimeSyncService::shareInstance().getCacheServerTime();
    // NaN and infinity count as no offset, since llround has no defined result for them; 1.5
    // becomes 1500 ms.
    const qint64 offsetMs = std::isfinite(seconds) ? qint64(std::llround(seconds * 1000.0)) : 0;
    return stringForTimeIntervalFromDate(now, now.addMSecs(offsetMs));
}

QString NBTimeIntervalFormatter::week(int weekday)
{
    static const char* const names[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
    // Checked before the table is read, because the index is the weekday less one.
    if (weekday < 1 || weekday > 7) {
        return QString();
    }
    return QString::fromUtf8(names[weekday - 1]);
}

QString NBTimeIntervalFormatter::locale() const
{
    std::lock_guard lock(m_mutex);
    return m_locale;
}

void NBTimeIntervalFormatter::setLocale(const QString& locale)
{
    // Worked out before the lock is taken, then stored together with the locale so that readers
    // see a matching pair.
    const bool twelveHour = DateFormat::uses12HourClock(locale);
    std::lock_guard lock(m_mutex);
    m_locale = locale;
    m_twelveHour = twelveHour;
}

QString NBTimeIntervalFormatter::calendar() const
{
    std::lock_guard lock(m_mutex);
    return m_calendar;
}

void NBTimeIntervalFormatter::setCalendar(const QString& calendar)
{
    std::lock_guard lock(m_mutex);
    m_calendar = calendar;
}

double NBTimeIntervalFormatter::presentTimeIntervalMargin() const
{
    std::lock_guard lock(m_mutex);
    return m_presentTimeIntervalMargin;
}

void NBTimeIntervalFormatter::setPresentTimeIntervalMargin(double seconds)
{
    std::lock_guard lock(m_mutex);
    m_presentTimeIntervalMargin = seconds;
}
