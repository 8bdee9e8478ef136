#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <mutex>

// The short Chinese time labels of the message list's time bars ("昨天 09:30", "周二 下午 03:15").
class NBTimeIntervalFormatter
{
public:
    // The process's locale and the Gregorian calendar.
    NBTimeIntervalFormatter();

    // The label of `date` as seen at `reference` (normally the server time).
    QString stringForTimeIntervalFromDate(const QDateTime& date, const QDateTime& reference) const;
    // The label of the server time seen from the server time plus `seconds`.
    QString stringForTimeInterval(double seconds) const;

    // "周日" for 1 to "周六" for 7; empty for any other number.
    static QString week(int weekday);

    QString locale() const;
    void setLocale(const QString& locale);
    QString calendar() const;
    void setCalendar(const QString& calendar);
    double presentTimeIntervalMargin() const;
    void setPresentTimeIntervalMargin(double seconds);

private:
    mutable std::mutex m_mutex;
    QString m_locale;
    QString m_calendar;
    bool m_twelveHour = false;
    double m_presentTimeIntervalMargin = 1.0;
};
