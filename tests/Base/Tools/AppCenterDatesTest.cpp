/*
 * Checks the date labels, the parsing and formatting of dates, ages, weekday names and the
 * estimate of the server's time. What a label says depends on the current moment, the locale and
 * the time zone, so the fixture puts a fake clock under the code, and setNow gives the server and
 * the local clock the same time before a label is asked for. The zone is fixed during static
 * initialisation. The server time, the locale and the clock source are shared by the whole
 * process, so they are set again for each test or put back after it.
 */
#include "Base/Tools/AppCenter.h"

#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/DateFormat.h"
#include "Base/Tools/NBTimeIntervalFormatter.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"

#include <gtest/gtest.h>
#include <thread>
#include <unicode/ucal.h>
#include <vector>

// Lets a failed comparison print the text itself. GoogleTest finds this overload through the
// namespace of QString, which is why it stands outside the unnamed namespace below.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
#include <time.h>

namespace {

// A zone without daylight saving that differs from UTC, set before ICU or Qt read the zone.
const bool zoneSet = [] {
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library read TZ again in case it has already used the old value.
    tzset();
    return true;
}();

// Takes a wall-clock time in the test's zone and returns the moment in UTC. For example,
// local(2024, 3, 1, 0, 1) is 16:01 UTC on 29 February, so a mix-up of zones shows as a wrong day.
QDateTime local(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::LocalTime)
        .toUTC();
}

class AppCenterDatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zoneSet);
        // The two sources read the members below, so a test moves time by changing localSeconds or
        // uptime. They capture this fixture, so TearDown has to remove them before it is
        // destroyed.
        Clock::setSourceForTesting([this] { return localSeconds; }, [this] { return uptime; });
        // AppCenter is shared and keeps the locale of the test before, so each test starts from a
        // 24-hour one.
        center.setCurrentLocale(QStringLiteral("zh_CN"));
    }
    void TearDown() override
    {
        // An invalid time makes the service forget the server's time and go by the local clock
        // again.
        NBTimeSyncService::shareInstance().setServerTime(QDateTime());
        Clock::resetForTesting();
    }

    // Both the server and the local clock read `now`.
    void setNow(const QDateTime& now)
    {
        localSeconds = double(now.toMSecsSinceEpoch()) / 1000.0;
        NBTimeSyncService::shareInstance().setServerTime(now);
    }

    double localSeconds = 0;
    // In milliseconds. Adding to it lets time pass for the server estimate without moving the
    // local clock.
    qint64 uptime = 1000;
    AppCenter& center = AppCenter::sharedInstance();
};

struct LabelCase
{
    const char* name;
    const char* locale;
    QDateTime date;
    QDateTime now;
    QString expected;
};

TEST_F(AppCenterDatesTest, ChatLabels)
{
    // One minute after midnight. 23:59 on 29 February is only two minutes earlier but must read as
    // yesterday, so the labels go by calendar days, not by hours passed.
    const QDateTime friday = local(2024, 3, 1, 0, 1); // a Friday, after the end of February
    const QDateTime afternoon = local(2024, 3, 1, 15, 0);
    // The nearest form that fits wins: the time alone, yesterday, the day before, the weekday
    // within the same week, month and day within the year, then the full date. The locale sets
    // where the week starts. On Friday 1 March, Monday the 26th is in the German week and Sunday
    // the 25th is not, while in the US week that Sunday belongs with Thursday the 29th. On a
    // 12-hour clock 12:00 still counts as morning and 12:01 as afternoon.
    const LabelCase cases[] = {
        {"today", "zh_CN", local(2024, 3, 1, 0, 0), friday, QStringLiteral("00:00")},
        {"yesterday across the month end", "zh_CN", local(2024, 2, 29, 23, 59), friday,
         QStringLiteral("昨天 23:59")},
        {"yesterday across the year end", "zh_CN", local(2023, 12, 31, 23, 59),
         local(2024, 1, 1, 0, 1), QStringLiteral("昨天 23:59")},
        {"two days ago across the month end", "zh_CN", local(2024, 2, 28, 10, 0), friday,
         QStringLiteral("前天 10:00")},
        {"two days ago in the month", "zh_CN", local(2024, 3, 13, 7, 5), local(2024, 3, 15, 9, 0),
         QStringLiteral("前天 07:05")},
        {"earlier in the week", "de_DE", local(2024, 2, 26, 8, 0), friday,
         QStringLiteral("周一 08:00")},
        {"week starting on Sunday", "en_US", local(2024, 2, 25, 8, 0), local(2024, 2, 29, 9, 0),
         QStringLiteral("周日 上午 08:00")},
        {"last week", "de_DE", local(2024, 2, 25, 8, 0), friday, QStringLiteral("02-25 08:00")},
        {"this year", "zh_CN", local(2024, 1, 15, 9, 5), friday, QStringLiteral("01-15 09:05")},
        {"other year", "zh_CN", local(2023, 12, 28, 22, 0), friday,
         QStringLiteral("2023-12-28 22:00")},
        {"a day in the future", "zh_CN", local(2024, 3, 2, 10, 0), friday,
         QStringLiteral("03-02 10:00")},
        {"12-hour noon counts as morning", "en_US", local(2024, 3, 1, 12, 0), afternoon,
         QStringLiteral("上午 12:00")},
        {"12-hour after noon", "en_US", local(2024, 3, 1, 12, 1), afternoon,
         QStringLiteral("下午 12:01")},
        {"12-hour afternoon", "en_US", local(2024, 3, 1, 13, 5), afternoon,
         QStringLiteral("下午 01:05")},
        {"12-hour past midnight", "en_US", local(2024, 3, 1, 0, 30), afternoon,
         QStringLiteral("上午 12:30")},
        {"12-hour yesterday", "zh_TW", local(2024, 2, 29, 23, 59), friday,
         QStringLiteral("昨天 下午 11:59")},
    };
    for (const LabelCase& c : cases) {
        // The locale changes the hour clock and the start of the week, but the words stay Chinese
        // throughout.
        center.setCurrentLocale(QString::fromLatin1(c.locale));
        EXPECT_EQ(center.timeIntervalFormatter().stringForTimeIntervalFromDate(c.date, c.now),
                  c.expected)
            << c.name;
        // The same label is asked for again, this time with the present taken from the server
        // clock instead of an argument; both ways must agree.
        setNow(c.now);
        EXPECT_EQ(center.timeIntervalChat(c.date), c.expected) << c.name << " (server time)";
    }
}

TEST_F(AppCenterDatesTest, ConversationListLabels)
{
    // Weekdays are numbered from 1 for Sunday, the same numbering that week() takes.
    const QDateTime thursday = local(2024, 2, 29, 10, 0); // weekday 5
    const QDateTime sunday = local(2024, 3, 3, 10, 0);    // weekday 1
    const QDateTime tuesday = local(2024, 2, 27, 10, 0);  // weekday 3
    // These labels follow other rules than the chat ones: yesterday carries no time, and noon is
    // already afternoon. For a Sunday seen on Thursday at 10:00 the time passed matters: from
    // Sunday 12:00 it is 3 days 22 hours and gives the weekday, from Sunday 08:00 it is 4 days 2
    // hours and gives the date with its year. Seen on Tuesday, a Sunday exactly 2 days back
    // already gives the date. A missing date gives empty text.
    const LabelCase cases[] = {
        {"today", "zh_CN", local(2024, 2, 29, 8, 0), thursday, QStringLiteral("08:00")},
        {"today on a 12-hour clock", "en_US", local(2024, 2, 29, 8, 0), thursday,
         QStringLiteral("上午 08:00")},
        {"noon is afternoon here", "en_US", local(2024, 2, 29, 12, 0), local(2024, 2, 29, 15, 0),
         QStringLiteral("下午 12:00")},
        {"yesterday", "zh_CN", local(2024, 2, 28, 23, 59), local(2024, 2, 29, 0, 1),
         QStringLiteral("昨天")},
        {"yesterday across the month end", "zh_CN", local(2024, 2, 29, 23, 59),
         local(2024, 3, 1, 0, 1), QStringLiteral("昨天")},
        {"tuesday seen on thursday", "zh_CN", local(2024, 2, 27, 10, 0), thursday,
         QStringLiteral("周二")},
        {"monday seen on thursday", "zh_CN", local(2024, 2, 26, 11, 0), thursday,
         QStringLiteral("周一")},
        {"sunday, less than three days ago", "zh_CN", local(2024, 2, 25, 12, 0), thursday,
         QStringLiteral("周日")},
        {"sunday, more than three days ago", "zh_CN", local(2024, 2, 25, 8, 0), thursday,
         QStringLiteral("24-02-25")},
        {"a later weekday", "zh_CN", local(2024, 3, 1, 10, 0), thursday, QStringLiteral("03-01")},
        {"sunday a week ago seen on sunday", "zh_CN", local(2024, 2, 25, 12, 0), sunday,
         QStringLiteral("周日")},
        {"wednesday seen on sunday", "zh_CN", local(2024, 2, 28, 12, 0), sunday,
         QStringLiteral("02-28")},
        {"sunday seen on tuesday", "zh_CN", local(2024, 2, 25, 10, 0), tuesday,
         QStringLiteral("24-02-25")},
        {"other year", "zh_CN", local(2022, 2, 22, 10, 0), thursday, QStringLiteral("22-02-22")},
        {"no date", "zh_CN", QDateTime(), thursday, QString()},
    };
    for (const LabelCase& c : cases) {
        center.setCurrentLocale(QString::fromLatin1(c.locale));
        setNow(c.now);
        EXPECT_EQ(center.timeInterval(c.date), c.expected) << c.name;
    }
}

TEST_F(AppCenterDatesTest, LabelsFollowTheServerClock)
{
    // The local clock is a day behind; the label still reads the server's day.
    const QDateTime server = local(2024, 3, 1, 9, 0);
    NBTimeSyncService::shareInstance().setServerTime(server);
    localSeconds = double(server.addDays(-1).toMSecsSinceEpoch()) / 1000.0;
    // One hour passes by the uptime counter, so the server's 09:00 becomes 10:00.
    uptime += 60 * 60 * 1000;
    EXPECT_EQ(NBTimeSyncService::shareInstance().getCacheServerTime(), server.addSecs(3600));
    // By the local clock this message would lie on the following day and get a date instead of a
    // bare time.
    EXPECT_EQ(center.timeIntervalChat(local(2024, 3, 1, 8, 0)), QStringLiteral("08:00"));
    // The same estimate of 10:00, written in the test's zone without separators.
    EXPECT_EQ(center.getUpDate(), QStringLiteral("20240301100000"));
}

TEST_F(AppCenterDatesTest, ParsingAndFormatting)
{
    const QString wire = QStringLiteral("yyyy-MM-dd HH:mm:ss.SSS");
    const QDateTime expected = local(2016, 12, 14, 15, 30, 12, 345);
    EXPECT_EQ(center.date(QStringLiteral("2016-12-14 15:30:12.345"), wire), expected);
    EXPECT_EQ(center.dateString(expected, wire), QStringLiteral("2016-12-14 15:30:12.345"));
    // Takes no pattern and reads the same form as `wire`.
    EXPECT_EQ(AppCenter::dateFromString(QStringLiteral("2016-12-14 15:30:12.345")), expected);
    // "hh" is the 12-hour field, so 15:30 becomes 03:30.
    EXPECT_EQ(center.dateString(expected, QStringLiteral("hh:mm")), QStringLiteral("03:30"));
    EXPECT_EQ(center.dateString(expected, QStringLiteral("yyyyMMddHHmmss")),
              QStringLiteral("20161214153012"));

    // The text must fill the pattern exactly, with ASCII digits, the right width in each field and
    // nothing before or after. "2016-02-30" has the right form and is still refused because there
    // is no such day.
    const QString refused[] = {
        QString(),
        QStringLiteral("garbage"),
        QStringLiteral("2016-12-14 15:30:12.345 trailing"),
        QStringLiteral("2016-02-30 15:30:12.345"),
        QStringLiteral("2016-12-14"),
        QString(100000, QLatin1Char('9')),
        // A fraction this long has made the date library divide by zero.
        QStringLiteral("2016-12-14 15:30:12.") + QString(40, QLatin1Char('1')),
        QStringLiteral("2016-12-14 15:30:12.3456"),
        QStringLiteral("2016-12-14 15:30:12.3"),
        QStringLiteral("2016-12-14 15:30:012.345"),
        QStringLiteral("+016-12-14 15:30:12.345"),
        QStringLiteral("٢٠١٦-12-14 15:30:12.345"),
        QStringLiteral(" 2016-12-14 15:30:12.345"),
    };
    for (const QString& text : refused) {
        EXPECT_FALSE(center.date(text, wire).isValid()) << text.left(40).toStdString();
    }
    // A pattern without a time gives midnight in the local zone.
    EXPECT_EQ(center.date(QStringLiteral("2016-12-14"), QStringLiteral("yyyy-MM-dd")),
              local(2016, 12, 14, 0, 0));

    // With a zone named, 15:30 is read as UTC, eight hours after the moment that the same text
    // means in Shanghai.
    EXPECT_EQ(center.date(QStringLiteral("2016-12-14 15:30:12.345"), wire, QStringLiteral("UTC")),
              QDateTime(QDate(2016, 12, 14), QTime(15, 30, 12, 345), Qt::UTC));
    center.date(QString(), wire, QStringLiteral("Asia/Shanghai"));
    // An unknown zone name is not an error: the text is read in Shanghai time again, not in the
    // UTC that was used two calls before.
    EXPECT_EQ(
        center.date(QStringLiteral("2016-12-14 15:30:12.345"), wire, QStringLiteral("Nowhere")),
        expected);
}

TEST(DateFormatTest, FormOfFixedWidthNumericPatterns)
{
    // A run of pattern letters fixes the number of digits, so "yy" takes two and "SSS" three.
    // Quoted parts must appear as they are, and '' inside them stands for one apostrophe. The
    // answer is false for patterns with word fields such as "a" or "EEE", and for those whose
    // quote is not closed, whatever the text.
    const struct
    {
        const char* text;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"2016-12-14 15:30:12.345", "yyyy-MM-dd HH:mm:ss.SSS", true},
        {"2016-12-14 15:30:12.3456", "yyyy-MM-dd HH:mm:ss.SSS", false},
        {"2016-12-14 15:30:12.34", "yyyy-MM-dd HH:mm:ss.SSS", false},
        {"2016-12-14 15:30:12,345", "yyyy-MM-dd HH:mm:ss.SSS", false},
        {"2016-12-14", "yyyy-MM-dd", true},
        {"16-12-14", "yy-MM-dd", true},
        {"20161214153012", "yyyyMMddHHmmss", true},
        {"2016121415301", "yyyyMMddHHmmss", false},
        {"12 o'clock 05", "HH 'o''clock' mm", true},
        {"12 o'clock 05", "HH 'o''clock", false},
        {"03:30 PM", "hh:mm a", false},
        {"Wed", "EEE", false},
        {"12:30", "HH:mm'", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateFormat::hasForm(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern)),
                  c.matches)
            << c.text << " / " << c.pattern;
    }
}

TEST_F(AppCenterDatesTest, CompareDate)
{
    // One millisecond apart, so a comparison in whole seconds would take them for equal.
    const QString earlier = QStringLiteral("2016-12-14 15:30:12.345");
    const QString later = QStringLiteral("2016-12-14 15:30:12.346");
    EXPECT_EQ(center.compareDate(later, earlier), later);
    EXPECT_EQ(center.compareDate(earlier, later), later);
    EXPECT_EQ(center.compareDate(earlier, QStringLiteral("2016-12-14 15:30:12.345")),
              QStringLiteral("2016-12-14 15:30:12.345"));
    EXPECT_EQ(center.compareDate(QStringLiteral("junk"), earlier), earlier);
    // The second text comes back unless the first is read as later, so an unreadable second one is
    // returned as it is, even against a good date.
    EXPECT_EQ(center.compareDate(later, QStringLiteral("junk")), QStringLiteral("junk"));
    EXPECT_TRUE(AppCenter::compareNSDate(local(2020, 1, 2, 0, 0), local(2020, 1, 1, 0, 0)));
    // Equal moments give false: the first has to be strictly later.
    EXPECT_FALSE(AppCenter::compareNSDate(local(2020, 1, 1, 0, 0), local(2020, 1, 1, 0, 0)));
}

TEST_F(AppCenterDatesTest, Ages)
{
    // The present is 10:00 on 1 March 2024, so a birthday on 1 March has just been reached and one
    // on 2 March has not.
    setNow(local(2024, 3, 1, 10, 0));
    // Only the calendar day counts: a birth at 23:00 on 1 March already gives 20, although it is
    // 10:00 now. What cannot be read gives "0", the same as a birth today.
    const struct
    {
        QString birthday;
        QString age;
    } cases[] = {
        {QStringLiteral("2004-03-02"), QStringLiteral("19")},
        {QStringLiteral("2004-03-01"), QStringLiteral("20")},
        {QStringLiteral("2004-02-29"), QStringLiteral("20")},
        {QStringLiteral("2004-03-01 23:00:00"), QStringLiteral("20")},
        {QStringLiteral("2004-04-01 08:00:00.000"), QStringLiteral("19")},
        {QStringLiteral("2024-03-01"), QStringLiteral("0")},
        {QString(), QStringLiteral("0")},
        {QStringLiteral("(null)"), QStringLiteral("0")},
        {QStringLiteral("not a date"), QStringLiteral("0")},
        {QStringLiteral("2004-13-01"), QStringLiteral("0")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(center.getPersonAgeWithDate(c.birthday), c.age) << c.birthday.toStdString();
    }
}

TEST_F(AppCenterDatesTest, WeekdayNames)
{
    const char* names[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
    for (int i = 1; i <= 7; ++i) {
        // Weekdays count from 1, so the name lies at i - 1; the numbers 0 and 8, on either side of
        // the range, give empty text.
        EXPECT_EQ(AppCenter::week(i), QString::fromUtf8(names[i - 1]));
    }
    EXPECT_TRUE(AppCenter::week(0).isEmpty());
    EXPECT_TRUE(AppCenter::week(8).isEmpty());
}

TEST_F(AppCenterDatesTest, HourClockComesFromTheLocale)
{
    EXPECT_TRUE(DateFormat::uses12HourClock(QStringLiteral("en_US")));
    // The region decides, not the language: zh_TW uses 12 hours and zh_CN uses 24.
    EXPECT_TRUE(DateFormat::uses12HourClock(QStringLiteral("zh_TW")));
    EXPECT_FALSE(DateFormat::uses12HourClock(QStringLiteral("zh_CN")));
    EXPECT_FALSE(DateFormat::uses12HourClock(QStringLiteral("de_DE")));
}

// Sets ICU's default zone for one test and puts the previous one back.
class DefaultZone
{
public:
    DefaultZone() : m_previous(DateFormat::defaultTimeZone()) {}
    ~DefaultZone() { set(m_previous); }
    DefaultZone(const DefaultZone&) = delete;
    DefaultZone& operator=(const DefaultZone&) = delete;

    // Static, so that one guard can cover several changes of zone within a test.
    static void set(const QString& zone)
    {
        UErrorCode status = U_ZERO_ERROR;
        // utf16() gives a zero-terminated string of 16-bit units, which is the form ICU expects
        // here.
        ucal_setDefaultTimeZone(reinterpret_cast<const UChar*>(zone.utf16()), &status);
        ASSERT_TRUE(U_SUCCESS(status)) << zone.toStdString();
    }

private:
    QString m_previous;
};

TEST_F(AppCenterDatesTest, ChatLabelsFollowAChangeOfTheDefaultZone)
{
    // Has to exist before the first change, since it remembers the zone found when it is made.
    DefaultZone guard;
    const QDateTime now = QDateTime(QDate(2024, 3, 1), QTime(2, 0), Qt::UTC);
    // 16:30 UTC on 29 February is 00:30 on 1 March in Shanghai, so with `now` at 10:00 there it is
    // today. In UTC it was yesterday. In New York it is 11:30 and `now` is 21:00, both on 29
    // February, so it is today again.
    const QDateTime afterMidnightInShanghai = QDateTime(QDate(2024, 2, 29), QTime(16, 30), Qt::UTC);
    const QDateTime earlier = QDateTime(QDate(2024, 2, 20), QTime(23, 30), Qt::UTC);
    // The zone goes from Shanghai to UTC and back, so a zone remembered from an earlier case would
    // give a wrong label either way.
    const struct
    {
        const char* zone;
        QDateTime date;
        QString expected;
    } cases[] = {
        {"Asia/Shanghai", afterMidnightInShanghai, QStringLiteral("00:30")},
        {"UTC", afterMidnightInShanghai, QStringLiteral("昨天 16:30")},
        {"UTC", earlier, QStringLiteral("02-20 23:30")},
        {"Asia/Shanghai", earlier, QStringLiteral("02-21 07:30")},
        {"America/New_York", afterMidnightInShanghai, QStringLiteral("11:30")},
    };
    for (const auto& c : cases) {
        DefaultZone::set(QString::fromLatin1(c.zone));
        // The fixture's AppCenter serves all the cases, so the change must take effect without
        // setting the locale again.
        EXPECT_EQ(center.timeIntervalFormatter().stringForTimeIntervalFromDate(c.date, now),
                  c.expected)
            << c.zone << " " << c.date.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(AppCenterDatesTest, ChatLabelsAreTheSameOnAnotherThread)
{
    const QDateTime now = local(2024, 3, 1, 15, 0);
    const std::vector<QDateTime> dates = {local(2024, 3, 1, 9, 0), local(2024, 2, 29, 23, 59),
                                          local(2024, 2, 27, 8, 0), local(2023, 12, 28, 22, 0)};
    // The same formatter serves both threads. The labels on this thread are finished before the
    // other starts, so the test is about what a formatter keeps for each thread, not about
    // simultaneous calls.
    const NBTimeIntervalFormatter& formatter = center.timeIntervalFormatter();
    std::vector<QString> here;
    for (const QDateTime& date : dates) {
        here.push_back(formatter.stringForTimeIntervalFromDate(date, now));
    }
    std::vector<QString> there;
    std::thread worker([&] {
        for (const QDateTime& date : dates) {
            there.push_back(formatter.stringForTimeIntervalFromDate(date, now));
        }
    });
    // After the join no other thread touches `there`, so it can be read without a lock.
    worker.join();
    EXPECT_EQ(there, here);
    // Two lists of equally wrong labels would also match, so one label is checked by its text.
    EXPECT_EQ(here.front(), QStringLiteral("09:00"));
}

TEST(NBTimeSyncServiceTest, ServerClockEstimate)
{
    qint64 uptime = 5000;
    // The second source refers to a local variable, so the clock has to be reset before the test
    // returns.
    Clock::setSourceForTesting([] { return 1000.5; }, [&uptime] { return uptime; });
    NBTimeSyncService& service = NBTimeSyncService::shareInstance();
    service.setServerTime(QDateTime());
    // With no server time known, the estimate is the local clock: 1000.5 seconds are 1000500 ms.
    EXPECT_EQ(service.getCacheServerTime().toMSecsSinceEpoch(), 1000500);

    const QDateTime server = QDateTime::fromMSecsSinceEpoch(2000000000000, Qt::UTC);
    service.setServerTime(server);
    // The local clock stands still in this test, so the 2500 ms can only come from the uptime
    // counter.
    uptime += 2500;
    EXPECT_EQ(service.getCacheServerTime(), server.addMSecs(2500));

    QDateTime fromQueue;
    // Asks from within the service's own queue. A getter that simply waited for that queue would
    // wait for itself here and never return.
    service.queue().sync([&] { fromQueue = service.getCacheServerTime(); });
    EXPECT_EQ(fromQueue, server.addMSecs(2500));

    // Forgetting the server's time brings the local clock back at once.
    service.setServerTime(QDateTime());
    EXPECT_EQ(service.getCacheServerTime().toMSecsSinceEpoch(), 1000500);
    Clock::resetForTesting();
}

} // namespace
