/*
 * Turns dates into text and back, picks short labels for a moment in time, and works out ages.
 * date() and dateString() share one DateFormat guarded by formatterMutex, while the locale and its
 * 12-hour flag sit behind localeMutex. The current moment comes from the cached server time,
 * except that timeInterval() also reads the local clock. Both mutexes are non-recursive, so a
 * method must not call date(), dateString() or currentLocale() while it holds the lock that call
 * takes.
 */
#include "Base/Tools/AppCenter.h"

#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/DateFormat.h"
#include "Base/Tools/NBTimeIntervalFormatter.h"
#include "Platform/Clock.h"

#include <cmath>

namespace {

const QString WireFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.SSS");

QDateTime serverNow()
{
    return NBTimeSyncService::shareInstance().getCacheServerTime();
}

} // namespace

struct AppCenter::Dates
{
    // Setting the shared formatter's pattern and using it is one step under this lock.
    std::mutex formatterMutex;
    DateFormat formatter;

    mutable std::mutex localeMutex;
    QString locale = DateFormat::defaultLocale();
    // Initialised from locale, so it must stay declared after it: members are built in declaration
    // order.
    bool twelveHour = DateFormat::uses12HourClock(locale);

    NBTimeIntervalFormatter chatFormatter;
};

// Dates is defined in this file, so it is built here; the shared_ptr keeps the matching deleter,
// so code that sees just a forward declaration can still release it.
std::shared_ptr<AppCenter::Dates> AppCenter::makeDates()
{
    return std::make_shared<Dates>();
}

QDateTime AppCenter::date(const QString& text, const QString& format, const QString& timeZone)
{
    std::lock_guard lock(m_dates->formatterMutex);
    if (!timeZone.isEmpty()) {
        m_dates->formatter.setTimeZone(timeZone);
    }
    m_dates->formatter.setPattern(format);
    return m_dates->formatter.parse(text);
}

QString AppCenter::dateString(const QDateTime& date, const QString& format)
{
    std::lock_guard lock(m_dates->formatterMutex);
    m_dates->formatter.setPattern(format);
    return m_dates->formatter.format(date);
}

QDateTime AppCenter::dateFromString(const QString& text)
{
    return DateFormat(WireFormat).parse(text);
}

// The second text wins on a tie and also when either text fails to parse; the first is returned
// only when both are valid and it is strictly later.
QString AppCenter::compareDate(const QString& first, const QString& second)
{
    const QDateTime a = date(first, WireFormat);
    const QDateTime b = date(second, WireFormat);
    return a.isValid() && b.isValid() && a > b ? first : second;
}

bool AppCenter::compareNSDate(const QDateTime& first, const QDateTime& second)
{
    return first.isValid() && second.isValid() && first > second;
}

QString AppCenter::timeInterval(const QDateTime& date)
{
    if (!date.isValid()) {
        return QString();
    }
    const QString dayFormat = QStringLiteral("yy-MM-dd");
    const QDateTime server = serverNow();
    const QString day = dateString(date, dayFormat);
    const QString locale = currentLocale();
    bool twelveHour = false;
    {
        std::lock_guard lock(m_dates->localeMutex);
        twelveHour = m_dates->twelveHour;
    }

    if (day == dateString(server, dayFormat)) {
        if (!twelveHour) {
            return dateString(date, QStringLiteral("HH:mm"));
        }
        // Hours 0 to 11 get 上午 and 12 to 23 get 下午, so 13:05 becomes "下午 01:05".
        const QString time = dateString(date, QStringLiteral("hh:mm"));
        return DateFormat::fields(date, locale).hour <= 11 ? QStringLiteral("上午 ") + time
                                                           : QStringLiteral("下午 ") + time;
    }
    // Days are compared as yy-MM-dd text, so this label means the calendar day 24 hours back, not
    // an age below 24 hours.
    const double localNow = Clock::now();
    const QDateTime dayAgo =
        QDateTime::fromMSecsSinceEpoch(qint64(std::floor((localNow - 86400.0) * 1000.0)), Qt::UTC);
    if (day == dateString(dayAgo, dayFormat)) {
        return QStringLiteral("昨天");
    }

    const int today = DateFormat::fields(server, locale).weekday;
    const int weekday = DateFormat::fields(date, locale).weekday;
    const double elapsed = localNow - double(date.toMSecsSinceEpoch()) / 1000.0;
    if (today < weekday) {
        return dateString(date, QStringLiteral("MM-dd"));
    }
    // With today at 5 the limit is 4 * 86400 = 345600 seconds: a date two days back with weekday 3
    // gets its weekday name, one nine days back falls through to yy-MM-dd.
    if ((today == 1 && elapsed < 604800.0) || (today >= 4 && elapsed < (today - 1) * 86400.0)) {
        return week(weekday);
    }
    return day;
}

QString AppCenter::timeIntervalChat(const QDateTime& date)
{
    return timeIntervalFormatter().stringForTimeIntervalFromDate(date, serverNow());
}

QString AppCenter::week(int weekday)
{
    return NBTimeIntervalFormatter::week(weekday);
}

QString AppCenter::getPersonAgeWithDate(const QString& birthday)
{
    if (convertNull(birthday)) {
        return QStringLiteral("0");
    }
    // The length picks the pattern: 10 characters mean a bare date, other lengths below 21 a time
    // with seconds, and longer text must carry milliseconds.
    QString format = WireFormat;
    if (birthday.size() == 10) {
        format = QStringLiteral("yyyy-MM-dd");
    } else if (birthday.size() < 21) {
        format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    }
    const QDateTime born = date(birthday, format);
    return born.isValid() ? QString::number(ageWithDateOfBirth(born)) : QStringLiteral("0");
}

qint64 AppCenter::ageWithDateOfBirth(const QDateTime& birthday) const
{
    if (!birthday.isValid()) {
        return 0;
    }
    const QString locale = currentLocale();
    const DateFormat::Fields born = DateFormat::fields(birthday, locale);
    const DateFormat::Fields now = DateFormat::fields(serverNow(), locale);
    // The year difference is one too many until the birthday has come: born in 2000 and asked in
    // 2024, the result is 24 - 1 = 23 before the birthday and 24 from that day on.
    qint64 age = qint64(now.year) - born.year;
    const bool hadBirthday =
        born.month < now.month || (born.month == now.month && born.day <= now.day);
    return hadBirthday ? age : age - 1;
}

QString AppCenter::getUpDate()
{
    return dateString(serverNow(), QStringLiteral("yyyyMMddHHmmss"));
}

QString AppCenter::getCurrentTimeByDataPicker(const QDateTime& pickerDate)
{
    return DateFormat(QStringLiteral("yyyy-MM-dd")).format(pickerDate);
}

NBTimeIntervalFormatter& AppCenter::timeIntervalFormatter()
{
    return m_dates->chatFormatter;
}

QString AppCenter::currentLocale() const
{
    std::lock_guard lock(m_dates->localeMutex);
    return m_dates->locale;
}

void AppCenter::setCurrentLocale(const QString& locale)
{
    const bool twelveHour = DateFormat::uses12HourClock(locale);
    {
        // Both values change under one lock so that the flag belongs to the locale. chatFormatter
        // is given the locale separately and has to be told too, or timeIntervalChat() would not
        // follow the change.
        std::lock_guard lock(m_dates->localeMutex);
        m_dates->locale = locale;
        m_dates->twelveHour = twelveHour;
    }
    m_dates->chatFormatter.setLocale(locale);
}
