/*
 * Offers the user's record in editable boxes and line edits at fixed positions. The constructor
 * fills the lists that do not change and leaves the boxes blank; showHeaderData then puts in one
 * record. Province, city and district form a chain: a choice refills the next box through
 * changeProvinceComboBox and changeCitysComboBox, for clicks and stored addresses alike. Province
 * and city rows keep the order of CityTable, so a row number serves as a table index. Boxes also
 * take text that is not in their lists, so a box's text can differ from its selected row.
 */
#include "UserInfo/View/MineEditHeaderView.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "UserInfo/Model/CityTable.h"
#include "UserInfo/Model/MineInfoChanges.h"
#include "UserInfo/Model/ProfileStrings.h"

#include <QtGui/QPainter>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace {

// The oldest year listed. An earlier stored year still appears, since setBoxText also shows texts
// the list does not hold.
constexpr int kFirstYear = 1960;
constexpr int kRowStep = 35;
constexpr int kLeft = 110;

int thisYear()
{
    // The cached server time is preferred; the local clock steps in while that is not valid.
    const QDateTime now = NBTimeSyncService::shareInstance().getCacheServerTime();
    return now.isValid() ? now.date().year() : QDate::currentDate().year();
}

void setBoxText(QComboBox* box, const QString& text)
{
    const int found = box->findText(text);
    // A match keeps index and text in step; without one the index stays as it was and only the
    // text changes.
    if (found >= 0)
        box->setCurrentIndex(found);
    box->setEditText(text);
}

QString orEmpty(const QString& text)
{
    return ProfileStrings::convertNull(text) ? QString() : text;
}

} // namespace

MineEditHeaderView::MineEditHeaderView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("editTableHeaderView"));
    setFixedHeight(kHeight);
    const QStringList captions = {QStringLiteral("姓名:"),    QStringLiteral("性别:"),
                                  QStringLiteral("生日:"),    QStringLiteral("家乡:"),
                                  QStringLiteral("所在地:"),  QStringLiteral("详情地址:"),
                                  QStringLiteral("毕业院校:")};
    for (int i = 0; i < captions.size(); ++i) {
        auto* caption = new QLabel(captions.at(i), this);
        // Row i starts at 12 + 35 * i: the last one, i = 6, starts at 222 and ends at 248, inside
        // kHeight. The controls below repeat these offsets, so moving a row means changing both.
        caption->setGeometry(30, 12 + i * kRowStep, 75, 26);
        caption->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128);"));
    }
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameLabel"));
    m_name->setGeometry(kLeft, 12, 250, 26);
    m_sex = box(QStringLiteral("sexBox"), QRect(kLeft, 12 + kRowStep, 80, 26));
    // The row is not the stored value: 女 is row 1 here, while showHeaderData shows it for sex 0
    // and 男 for any other number.
    m_sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    const int y = 12 + 2 * kRowStep;
    m_year = box(QStringLiteral("birthYearBox"), QRect(kLeft, y, 90, 26));
    m_month = box(QStringLiteral("birthMonthBox"), QRect(kLeft + 95, y, 75, 26));
    m_day = box(QStringLiteral("birthDayBox"), QRect(kLeft + 175, y, 75, 26));
    // Years run from this year down, so that every living person's year is offered.
    for (int year = thisYear(); year >= kFirstYear; --year)
        m_year->addItem(QStringLiteral("%1年").arg(year));
    for (int month = 1; month <= 12; ++month)
        m_month->addItem(QStringLiteral("%1月").arg(month));
    for (int day = 1; day <= 31; ++day)
        m_day->addItem(QStringLiteral("%1日").arg(day));
    const int home = 12 + 3 * kRowStep;
    m_homeProvince = box(QStringLiteral("homeProvinceID"), QRect(kLeft, home, 90, 26));
    m_homeCity = box(QStringLiteral("homeCityID"), QRect(kLeft + 95, home, 90, 26));
    m_homeDistrict = box(QStringLiteral("homeDistrictBox"), QRect(kLeft + 190, home, 100, 26));
    const int live = 12 + 4 * kRowStep;
    m_liveProvince = box(QStringLiteral("liveProvinceID"), QRect(kLeft, live, 90, 26));
    m_liveCity = box(QStringLiteral("liveCityID"), QRect(kLeft + 95, live, 90, 26));
    m_liveDistrict = box(QStringLiteral("liveDistrictBox"), QRect(kLeft + 190, live, 100, 26));
    for (const CityTable::Province& province : CityTable::provinces()) {
        m_homeProvince->addItem(province.state);
        m_liveProvince->addItem(province.state);
    }
    m_detail = new QLineEdit(this);
    m_detail->setObjectName(QStringLiteral("detailAddress"));
    m_detail->setGeometry(kLeft, 12 + 5 * kRowStep, 250, 26);
    m_school = new QLineEdit(this);
    m_school->setObjectName(QStringLiteral("schoolLabel"));
    m_school->setGeometry(kLeft, 12 + 6 * kRowStep, 250, 26);
    for (QLineEdit* field : {m_detail, m_school})
        field->setPlaceholderText(QStringLiteral("20个字以内"));
    // Adding the first item to an empty combo box selects it; -1 undoes that, so nothing looks
    // chosen before a record is shown.
    for (QComboBox* b : {m_year, m_month, m_day, m_sex, m_homeProvince, m_homeCity, m_homeDistrict,
                         m_liveProvince, m_liveCity, m_liveDistrict})
        b->setCurrentIndex(-1);
    // activated follows a user's choice, not setCurrentIndex, so code that fills the boxes has to
    // call the two change methods itself.
    for (QComboBox* province : {m_homeProvince, m_liveProvince}) {
        connect(province, &QComboBox::activated, this,
                [this, province](int index) { changeProvinceComboBox(province, index); });
    }
    for (QComboBox* city : {m_homeCity, m_liveCity}) {
        connect(city, &QComboBox::activated, this,
                [this, city](int index) { changeCitysComboBox(city, index); });
    }
}

QComboBox* MineEditHeaderView::box(const QString& name, const QRect& frame)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(name);
    combo->setEditable(true);
    // Typed text must not become a new row, or the rows would no longer match the CityTable
    // indices.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setGeometry(frame);
    return combo;
}

// A box other than m_homeProvince is taken for the living address, so pass only one of the two
// province boxes. The next two lookups do the same with city boxes.
QComboBox* MineEditHeaderView::cityBoxOf(QComboBox* provinceBox) const
{
    return provinceBox == m_homeProvince ? m_homeCity : m_liveCity;
}

QComboBox* MineEditHeaderView::districtBoxOf(QComboBox* cityBox) const
{
    return cityBox == m_homeCity ? m_homeDistrict : m_liveDistrict;
}

QComboBox* MineEditHeaderView::provinceBoxOf(QComboBox* cityBox) const
{
    return cityBox == m_homeCity ? m_homeProvince : m_liveProvince;
}

void MineEditHeaderView::changeProvinceComboBox(QComboBox* box, int index)
{
    const QList<CityTable::Province>& table = CityTable::provinces();
    if (index < 0 || index >= table.size())
        return;
    QComboBox* cities = cityBoxOf(box);
    cities->clear();
    for (const CityTable::City& city : table.at(index).cities)
        cities->addItem(city.city);
    if (cities->count() > 0) {
        cities->setCurrentIndex(0);
        changeCitysComboBox(cities, 0);
    } else {
        // With no city to select, the old province's districts would otherwise stay.
        districtBoxOf(cities)->clear();
    }
}

void MineEditHeaderView::changeCitysComboBox(QComboBox* box, int index)
{
    const QList<CityTable::Province>& table = CityTable::provinces();
    // The province is found by its text, because the index can be stale after typing or
    // setBoxText. A text that is no listed province gives -1 and leaves the districts alone.
    const int province = provinceBoxOf(box)->findText(provinceBoxOf(box)->currentText());
    if (province < 0 || index < 0 || index >= table.at(province).cities.size())
        return;
    QComboBox* districts = districtBoxOf(box);
    districts->clear();
    const QStringList areas = table.at(province).cities.at(index).areas;
    districts->addItems(areas);
    if (!areas.isEmpty())
        districts->setCurrentIndex(0);
}

void MineEditHeaderView::showHeaderData(const AppUser& user)
{
    const QStringList home = MineInfoChanges::cutAddress(orEmpty(user.homeTown));
    const QStringList live = MineInfoChanges::cutAddress(orEmpty(user.homeAddress));
    // The lists first, so that the stored names can be chosen in them.
    const auto fill = [this](QComboBox* province, const QStringList& parts) {
        const int p = province->findText(parts.value(0));
        if (p < 0)
            return;
        province->setCurrentIndex(p);
        changeProvinceComboBox(province, p);
        QComboBox* city = cityBoxOf(province);
        const int c = city->findText(parts.value(1));
        if (c >= 0) {
            city->setCurrentIndex(c);
            changeCitysComboBox(city, c);
        }
    };
    // This has to come before the setBoxText calls below: refilling selects the first city and
    // district and would overwrite the stored names.
    fill(m_homeProvince, home);
    fill(m_liveProvince, live);
    m_name->setText(orEmpty(user.nickName));
    setBoxText(m_sex, user.sex == 0 ? QStringLiteral("女") : QStringLiteral("男"));
    const QStringList birth = MineInfoChanges::birthdayBoxTexts(user.birthday);
    setBoxText(m_year, birth.at(0));
    setBoxText(m_month, birth.at(1));
    setBoxText(m_day, birth.at(2));
    setBoxText(m_homeProvince, home.value(0));
    setBoxText(m_homeCity, home.value(1));
    setBoxText(m_homeDistrict, home.value(2));
    setBoxText(m_liveProvince, live.value(0));
    setBoxText(m_liveCity, live.value(1));
    setBoxText(m_liveDistrict, live.value(2));
    // The separate area value wins; without it the fourth part of the address, after province,
    // city and district, serves as the street detail.
    m_detail->setText(!ProfileStrings::convertNull(user.area)
                          ? user.area
                          : (live.size() >= 4 ? live.at(3) : QString()));
    m_school->setText(orEmpty(user.school));
}

void MineEditHeaderView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}
