#pragma once

#include <QtWidgets/QWidget>

class AppUser;
class QComboBox;
class QLineEdit;

// The own-profile window's header row in edit mode: name, sex, birthday, home town and the
// place where the user lives (province, city and district boxes from "citys.plist"), the street
// detail and the school. It only shows and offers values; the window reads the texts when it
// saves and checks them there.
class MineEditHeaderView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 270;

    explicit MineEditHeaderView(QWidget* parent = nullptr);

    // Fills every control from the record.
    void showHeaderData(const AppUser& user);

    // A province box's choice (index into the provinces) refills its city box and selects the
    // first city; a city's refills the district box.
    void changeProvinceComboBox(QComboBox* box, int index);
    void changeCitysComboBox(QComboBox* box, int index);

    QLineEdit* nameLabel() const { return m_name; }
    QComboBox* sexBox() const { return m_sex; }
    QComboBox* birthYearBox() const { return m_year; }
    QComboBox* birthMonthBox() const { return m_month; }
    QComboBox* birthDayBox() const { return m_day; }
    QComboBox* homeProvinceBox() const { return m_homeProvince; }
    QComboBox* homeCityBox() const { return m_homeCity; }
    QComboBox* homeDistrictBox() const { return m_homeDistrict; }
    QComboBox* liveProvinceBox() const { return m_liveProvince; }
    QComboBox* liveCityBox() const { return m_liveCity; }
    QComboBox* liveDistrictBox() const { return m_liveDistrict; }
    QLineEdit* detailAddress() const { return m_detail; }
    QLineEdit* schoolLabel() const { return m_school; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QComboBox* box(const QString& name, const QRect& frame);
    QComboBox* cityBoxOf(QComboBox* provinceBox) const;
    QComboBox* districtBoxOf(QComboBox* cityBox) const;
    QComboBox* provinceBoxOf(QComboBox* cityBox) const;

    QLineEdit* m_name;
    QComboBox* m_sex;
    QComboBox* m_year;
    QComboBox* m_month;
    QComboBox* m_day;
    QComboBox* m_homeProvince;
    QComboBox* m_homeCity;
    QComboBox* m_homeDistrict;
    QComboBox* m_liveProvince;
    QComboBox* m_liveCity;
    QComboBox* m_liveDistrict;
    QLineEdit* m_detail;
    QLineEdit* m_school;
};
