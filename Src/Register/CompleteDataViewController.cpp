/*
 * Builds a fixed-position profile form, checks what was typed and sends it to the server as one
 * request. A submission runs from submitBtn() through getPersonInfo() to pullAfterCompletion(),
 * which ends in completed() or shows the form again for another try. m_waiting bars a second
 * submission while one is under way, and m_profileSent turns later submissions into a repeat of
 * the pull alone. Replies are handled on the main queue through a QPointer, since the form may be
 * gone by then. The window controller at the end owns the window that holds the form.
 */
#include "Register/CompleteDataViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"
#include "Register/RegisterForm.h"
#include "UserInfo/Model/CityTable.h"

#include <QtCore/QDate>
#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

using namespace RegisterForm;

namespace {

// Used as the box item, the default choice and the comparison in requestValues(), so the three
// cannot drift apart.
const QString Female = QStringLiteral("女");
const QString BirthdayAfterToday = QStringLiteral("生日设置不应超过当前时间，请重新输入");
const QString NameEmpty = QStringLiteral("用户名不能为空，请输入用户名，谢谢！");
const QString NameMalformed = QStringLiteral("用户名格式错误，且为2—12个字，请重新输入,谢谢！");
const QString AddressMalformed =
    QStringLiteral("详细地址格式错误,且为20个字以内,请重新输入，谢谢！");
const QString SchoolMalformed =
    QStringLiteral("毕业院校格式错误，且为2—20个字以内,请重新输入，谢谢！");
const QString SubmitFailed = QStringLiteral("提交信息失败，请重新填写资料");
const QString FoldedTips = QStringLiteral("现在填写");
const QString UnfoldedTips = QStringLiteral("暂不填写");
// Applied while typing to the address and the school, not to the name, whose form is judged on
// submission.
constexpr int kFieldMaxLength = 20;
constexpr int kFormWidth = 386;
constexpr int kFoldedHeight = 210;
constexpr int kUnfoldedHeight = 467;
constexpr int kFirstYear = 1960;

using CityTable::City;
using CityTable::Province;

// The region table the place boxes offer, in table order: the bundle's, as the own profile's.
const QList<Province>& regions()
{
    return CityTable::provinces();
}

// Prefers the cached server time and falls back to the local clock only when that is invalid. The
// default date and the birthday check both use it, so they follow the same clock.
QDate today()
{
    const QDateTime now = NBTimeSyncService::shareInstance().getCacheServerTime();
    return now.isValid() ? now.date() : QDate::currentDate();
}

QComboBox* box(QWidget* parent, const QString& name, const QRect& frame)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setGeometry(frame);
    return combo;
}

QLabel* caption(QWidget* parent, const QString& text, const QRect& frame)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(frame);
    return label;
}

} // namespace

// The order matters: boxes are filled before their signals are connected, and the initial date is
// set afterwards so that the day box follows it.
CompleteDataViewController::CompleteDataViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CompleteDataViewController"));
    auto* nameLab = caption(this, QStringLiteral("姓名："), QRect(30, 40, 70, 26));
    // The second character marks the required field.
    nameLab->setText(QStringLiteral("姓<span style='color:red'>名</span>："));
    m_nameTextField = new QLineEdit(this);
    m_nameTextField->setObjectName(QStringLiteral("nameTextField"));
    m_nameTextField->setGeometry(100, 40, 250, 26);
    m_msgLab = messageLabel(this);
    m_msgLab->setObjectName(QStringLiteral("msgLab"));
    m_msgLab->setGeometry(30, 72, 330, 36);
    m_msgLab->setWordWrap(true);

    // m_optional gathers what folds away. A new foldable widget must be added to it, or it stays
    // visible behind the moved buttons when folded.
    m_optional << caption(this, QStringLiteral("性别："), QRect(30, 115, 70, 26));
    m_sexComboBox = box(this, QStringLiteral("sexComboBox"), QRect(100, 115, 80, 26));
    m_sexComboBox->addItems({QStringLiteral("男"), Female});
    m_optional << m_sexComboBox << caption(this, QStringLiteral("生日："), QRect(30, 150, 70, 26));
    m_yearComboBox = box(this, QStringLiteral("yearComboBox"), QRect(100, 150, 90, 26));
    m_monthComboBox = box(this, QStringLiteral("monthComboBox"), QRect(195, 150, 75, 26));
    m_dayComboBox = box(this, QStringLiteral("dayComboBox"), QRect(275, 150, 75, 26));
    // Years run from this year down, so that the boxes can always show today.
    for (int year = today().year(); year >= kFirstYear; --year)
        m_yearComboBox->addItem(QStringLiteral("%1年").arg(year));
    // The item index plus one is the month number; fillDays() relies on that.
    for (int month = 1; month <= 12; ++month)
        m_monthComboBox->addItem(QStringLiteral("%1月").arg(month));
    m_optional << m_yearComboBox << m_monthComboBox << m_dayComboBox;

    m_optional << caption(this, QStringLiteral("现居地："), QRect(30, 185, 70, 26));
    m_provincesComboxBox = box(this, QStringLiteral("ProvincesID"), QRect(100, 185, 80, 26));
    m_citiesComboxBox = box(this, QStringLiteral("CityID"), QRect(185, 185, 80, 26));
    m_areasComboxBox = box(this, QStringLiteral("areasComboxBox"), QRect(270, 185, 80, 26));
    m_optional << m_provincesComboxBox << m_citiesComboxBox << m_areasComboxBox;
    m_optional << caption(this, QStringLiteral("详细地址："), QRect(30, 220, 70, 26));
    m_addressTextField = new QLineEdit(this);
    m_addressTextField->setObjectName(QStringLiteral("addressTextField"));
    m_addressTextField->setGeometry(100, 220, 250, 26);
    m_optional << m_addressTextField
               << caption(this, QStringLiteral("家乡："), QRect(30, 255, 70, 26));
    m_homeProvincesComboxBox =
        box(this, QStringLiteral("HomeProvincesID"), QRect(100, 255, 80, 26));
    m_homeCitiesComboxBox = box(this, QStringLiteral("HomeCityID"), QRect(185, 255, 80, 26));
    m_homeAreasComboxBox = box(this, QStringLiteral("homeAreasComboxBox"), QRect(270, 255, 80, 26));
    m_optional << m_homeProvincesComboxBox << m_homeCitiesComboxBox << m_homeAreasComboxBox;
    m_optional << caption(this, QStringLiteral("毕业院校："), QRect(30, 290, 70, 26));
    m_universityTextField = new QLineEdit(this);
    m_universityTextField->setObjectName(QStringLiteral("universityTextField"));
    m_universityTextField->setGeometry(100, 290, 250, 26);
    m_optional << m_universityTextField;
    for (const Province& province : regions()) {
        m_provincesComboxBox->addItem(province.state);
        m_homeProvincesComboxBox->addItem(province.state);
    }
    // Adding the first item to an empty box selects it. Clearing the choice keeps an untouched
    // form from sending the first province as the user's own.
    m_provincesComboxBox->setCurrentIndex(-1);
    m_homeProvincesComboxBox->setCurrentIndex(-1);

    m_tipsBtn = new QPushButton(FoldedTips, this);
    m_tipsBtn->setObjectName(QStringLiteral("tipsBtn"));
    m_submitBtn = new QPushButton(QStringLiteral("提交"), this);
    m_submitBtn->setObjectName(QStringLiteral("submitBtn"));
    m_submitBtn->setEnabled(false);

    // textEdited fires for user input but not for setText(), so the shortening done in
    // controlTextDidChange() does not call it again.
    for (QLineEdit* field : {m_nameTextField, m_addressTextField, m_universityTextField})
        connect(field, &QLineEdit::textEdited, this,
                [this, field] { controlTextDidChange(field); });
    connect(m_submitBtn, &QPushButton::clicked, this, [this] { submitBtn(); });
    connect(m_tipsBtn, &QPushButton::clicked, this, [this] { clickChangeWindowHeight(); });
    // currentIndexChanged also fires for changes made in code, so the days follow
    // setComboBoxInitDate() as well as the user.
    connect(m_monthComboBox, &QComboBox::currentIndexChanged, this, [this] { fillDays(); });
    connect(m_yearComboBox, &QComboBox::currentIndexChanged, this, [this] { fillDays(); });
    // activated fires only for a choice by the user, so the indexes changeRegion() sets itself do
    // not start it again.
    connect(m_provincesComboxBox, &QComboBox::activated, this, [this] {
        changeRegion(m_provincesComboxBox, m_citiesComboxBox, m_areasComboxBox, true);
    });
    connect(m_citiesComboxBox, &QComboBox::activated, this, [this] {
        changeRegion(m_provincesComboxBox, m_citiesComboxBox, m_areasComboxBox, false);
    });
    connect(m_homeProvincesComboxBox, &QComboBox::activated, this, [this] {
        changeRegion(m_homeProvincesComboxBox, m_homeCitiesComboxBox, m_homeAreasComboxBox, true);
    });
    connect(m_homeCitiesComboxBox, &QComboBox::activated, this, [this] {
        changeRegion(m_homeProvincesComboxBox, m_homeCitiesComboxBox, m_homeAreasComboxBox, false);
    });

    setComboBoxInitDate();
    m_sexComboBox->setCurrentText(Female);
    // True means folded: the next click on the tips button unfolds the form.
    m_isOn = true;
    setHidden(true, FoldedTips);
    resize(kFormWidth, kFoldedHeight);
}

// Hidden fields keep their contents, and requestValues() reads them whether or not they are shown.
void CompleteDataViewController::setHidden(bool hidden, const QString& tipsText)
{
    for (QWidget* widget : std::as_const(m_optional))
        widget->setHidden(hidden);
    m_tipsBtn->setText(tipsText);
    // Both buttons sit 50 pixels above the bottom edge: at y 160 when folded (210 - 50) and at 417
    // when unfolded (467 - 50).
    const int bottom = hidden ? kFoldedHeight : kUnfoldedHeight;
    m_tipsBtn->setGeometry(30, bottom - 50, 100, 30);
    m_submitBtn->setGeometry(250, bottom - 50, 100, 30);
}

// m_isOn holds the state before the click and is flipped last. When it is true, the height becomes
// 467, the optional fields appear and the button offers to fold them again.
void CompleteDataViewController::clickChangeWindowHeight()
{
    QWidget* top = window();
    const QRect frame = top->geometry();
    const int height = m_isOn ? kUnfoldedHeight : kFoldedHeight;
    setHidden(!m_isOn, m_isOn ? UnfoldedTips : FoldedTips);
    // The top edge stays where it was.
    top->setFixedSize(kFormWidth, height);
    // geometry() leaves out the window frame while move() places the frame, so the frame's offset
    // is subtracted. With the contents at (100, 130) and the frame at (100, 100), the offset is
    // (0, 30) and the move goes to (100, 100).
    top->move(frame.topLeft() - (top->geometry().topLeft() - top->pos()));
    // The form is a child without a layout, so resizing the window does not resize it.
    resize(kFormWidth, height);
    m_isOn = !m_isOn;
}

void CompleteDataViewController::fillDays()
{
    // Only the days of the chosen month, so that no impossible date can be chosen.
    const int year = m_yearComboBox->currentText().chopped(1).toInt();
    // No chosen month has index -1 and gives 0 here, which the next line replaces with January.
    const int month = m_monthComboBox->currentIndex() + 1;
    // For 2024 and index 1 this is February 2024, so 29 days; for 2023 it is 28.
    const int days = QDate(year > 0 ? year : 2000, month > 0 ? month : 1, 1).daysInMonth();
    const int chosen = m_dayComboBox->currentIndex();
    // With the same number of days the list is already right, and leaving it alone keeps the
    // chosen day.
    if (m_dayComboBox->count() == days)
        return;
    m_dayComboBox->clear();
    for (int day = 1; day <= days; ++day)
        m_dayComboBox->addItem(QStringLiteral("%1日").arg(day));
    // Clearing the box lost the choice, so it is put back, limited to the new month. Going from 31
    // January to a 28-day February, index 30 becomes 27, the 28th. A first fill starts from -1 and
    // selects the 1st.
    m_dayComboBox->setCurrentIndex(std::min(std::max(chosen, 0), days - 1));
}

// Refills the boxes below the one that was changed. A new province refills cities and then areas;
// a new city refills only the areas.
void CompleteDataViewController::changeRegion(QComboBox* provinces, QComboBox* cities,
                                              QComboBox* areas, bool provinceChosen)
{
    // Points into the list that regions() returns by reference, so the entry stays usable after
    // the loop.
    const Province* province = nullptr;
    for (const Province& entry : regions()) {
        if (entry.state == provinces->currentText())
            province = &entry;
    }
    // An empty province box matches no entry, and the dependent boxes are then left as they are.
    if (!province)
        return;
    if (provinceChosen) {
        cities->clear();
        for (const City& city : province->cities)
            cities->addItem(city.city);
        // Selecting the first city lets the code below fill the areas too, so a single province
        // choice yields a complete region.
        cities->setCurrentIndex(cities->count() > 0 ? 0 : -1);
    }
    if (cities->currentIndex() < 0)
        return;
    areas->clear();
    for (const City& city : province->cities) {
        if (city.city == cities->currentText())
            areas->addItems(city.areas);
    }
    areas->setCurrentIndex(areas->count() > 0 ? 0 : -1);
}

// Any edit clears the last message, as it may no longer apply.
void CompleteDataViewController::controlTextDidChange(QLineEdit* field)
{
    showText(QString());
    // Without the m_waiting test, typing during a submission would enable the button again.
    m_submitBtn->setEnabled(!m_nameTextField->text().isEmpty() && !m_waiting);
    if (field == m_addressTextField || field == m_universityTextField)
        cut(field, kFieldMaxLength);
}

void CompleteDataViewController::setComboBoxInitDate()
{
    const QDate now = today();
    m_yearComboBox->setCurrentText(QStringLiteral("%1年").arg(now.year()));
    m_monthComboBox->setCurrentText(QStringLiteral("%1月").arg(now.month()));
    // The signals alone are not enough: in January a new form already shows this year and month at
    // index 0, so nothing changes and the day box would stay empty. The days must also exist
    // before the day is chosen, because setCurrentText() on a box that is not editable selects
    // only an item it finds.
    fillDays();
    m_dayComboBox->setCurrentText(QStringLiteral("%1日").arg(now.day()));
}

// Turns the box texts into a date by replacing their unit characters: "2024年3月5日" becomes
// "2024-3-5". Months and days are not padded, which is why birthdayIsRight() parses with single M
// and d.
QString CompleteDataViewController::settingBirthStr() const
{
    QString text = m_yearComboBox->currentText() + m_monthComboBox->currentText() +
                   m_dayComboBox->currentText();
    return text.replace(QStringLiteral("年"), QStringLiteral("-"))
        .replace(QStringLiteral("月"), QStringLiteral("-"))
        .remove(QStringLiteral("日"));
}

bool CompleteDataViewController::birthdayIsRight() const
{
    const QDate birthday = QDate::fromString(settingBirthStr(), QStringLiteral("yyyy-M-d"));
    // Only a date after today is refused; today itself passes, and so does text that is no date.
    return !birthday.isValid() || birthday <= today();
}

void CompleteDataViewController::showText(const QString& text)
{
    m_msgLab->setText(text);
}

// Paired by position with requestValues(): a column added, removed or moved here needs the same
// change there.
QStringList CompleteDataViewController::requestColumns() const
{
    return {QStringLiteral("user-name"), QStringLiteral("name"),    QStringLiteral("sex"),
            QStringLiteral("birthday"),  QStringLiteral("address"), QStringLiteral("hometown"),
            QStringLiteral("school")};
}

QStringList CompleteDataViewController::requestValues() const
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    // Parts are joined with "@/", as in "A@/B@/C@/street"; untouched fields leave empty parts but
    // keep the separators. The arg() call with several arguments replaces in one pass, so a "%1"
    // typed into the address stays as typed.
    const QString address =
        QStringLiteral("%1@/%2@/%3@/%4")
            .arg(m_provincesComboxBox->currentText(), m_citiesComboxBox->currentText(),
                 m_areasComboxBox->currentText(), m_addressTextField->text());
    const QString hometown =
        QStringLiteral("%1@/%2@/%3")
            .arg(m_homeProvincesComboxBox->currentText(), m_homeCitiesComboxBox->currentText(),
                 m_homeAreasComboxBox->currentText());
    const int sex = m_sexComboBox->currentText() == Female ? 0 : 1;
    // Without a current user the first value is empty, but the list keeps its length.
    return {user ? user->profileId : QString(),
            m_nameTextField->text(),
            QString::number(sex),
            settingBirthStr(),
            address,
            hometown,
            m_universityTextField->text()};
}

// The checks run in order and the first that fails shows its message and returns, before any
// waiting state is set, so the user can correct the field and submit again.
void CompleteDataViewController::submitBtn()
{
    // This method is public, so a disabled button alone would not stop a second call.
    if (m_waiting)
        return;
    if (!reachable())
        return showText(NetworkUnavailable);
    if (!birthdayIsRight()) {
        // The boxes go back to today, a date that passes the check on the next try.
        setComboBoxInitDate();
        return showText(BirthdayAfterToday);
    }
    const QString name = m_nameTextField->text();
    if (name.isEmpty())
        return showText(NameEmpty);
    if (!VerifyUtitle::validateContacName(name))
        return showText(NameMalformed);
    if (!VerifyUtitle::validateContacAdd(m_addressTextField->text()))
        return showText(AddressMalformed);
    // A comma would add a column to the request's row.
    const QString school = m_universityTextField->text();
    if (!VerifyUtitle::validateContacUniversity(school) || school.contains(u','))
        return showText(SchoolMalformed);
    // Set before the calls below, because getPersonInfo() can refuse at once and clears the flag
    // again.
    m_waiting = true;
    m_submitBtn->setEnabled(false);
    // After a failed pull the fields are checked again but not sent again.
    if (m_profileSent)
        pullAfterCompletion();
    else
        getPersonInfo();
}

void CompleteDataViewController::getPersonInfo()
{
    // The same id goes into the request text and to the sender.
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().completeMyInfoWithKey(
        requestColumns(), requestValues(), requestId);
    QPointer<CompleteDataViewController> self(this);
    // Undoes the waiting state and reports the failure. It touches widgets, so the reply handler
    // calls it only from the main queue.
    auto refused = [self] {
        if (!self)
            return;
        self->m_waiting = false;
        self->m_submitBtn->setEnabled(!self->m_nameTextField->text().isEmpty());
        self->showText(SubmitFailed);
    };
    // No request text could be built, so nothing is sent.
    if (iq.isEmpty())
        return refused();
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self, refused](const XmppRequestPtr& request, bool ok) {
            // A result carrying a status other than "200" was turned down all the same.
            const QString status =
                ok && request ? AppCenter::parserRegisterStatus(request->myIQ) : QString();
            // A successful reply with no status or with "200" counts as taken; one with "500", or
            // a failed request, does not.
            const bool taken = ok && (status.isEmpty() || status == QLatin1String("200"));
            // Widgets belong to the main thread, and the form may be destroyed before this block
            // runs, hence the test of self inside it.
            DispatchQueue::main().async([self, taken, refused] {
                if (!self)
                    return;
                if (!taken)
                    return refused();
                // Set before the pull starts, so that a failure there does not lead to the profile
                // being sent twice.
                self->m_profileSent = true;
                if (AppUserPtr user = AppCenter::sharedInstance().appUser()) {
                    user->registerFinished = true;
                    AppCenter::sharedInstance().addCurrentUser(user);
                }
                // The profile is taken: the main window is the user's from here on.
                NotificationCenter::defaultCenter().post(QStringLiteral("cancelGrayView"), {},
                                                         {{QStringLiteral("guide"), true}});
                // The window is hidden, not destroyed, because a failed pull shows it again. A
                // form that is its own top-level window is left visible.
                if (QWidget* top = self->window(); top != self)
                    top->hide();
                XMPPManager::sharedInstance().goOnline();
                self->pullAfterCompletion();
            });
        });
}

// Reached right after the server takes the profile and again on each resubmission after a failed
// pull.
void CompleteDataViewController::pullAfterCompletion()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    QPointer<CompleteDataViewController> self(this);
    XMPPManager::sharedInstance().getMyAllInfo(
        user ? user->account : QString(), [self](bool pulled) {
            DispatchQueue::main().async([self, pulled] {
                if (!self)
                    return;
                // The submission is over whether or not the pull worked; only a failure enables
                // the button again.
                self->m_waiting = false;
                if (!pulled) {
                    // Shown again so that the user can try the pull once more.
                    self->showText(RetryLater);
                    self->m_submitBtn->setEnabled(true);
                    if (QWidget* top = self->window(); top != self)
                        top->show();
                    return;
                }
                NotificationCenter& center = NotificationCenter::defaultCenter();
                center.post(QStringLiteral("LogIn"));
                center.post(QStringLiteral("Notification_ChangeUserHeadPhoto"));
                center.post(QStringLiteral("goToResumeForMainMenu"));
                // Emitted after the notifications have been posted.
                Q_EMIT self->completed();
            });
        });
}

// The window has no parent and is deleted by the destructor; the form is the window's child and
// goes with it.
CompleteDataWindowController::CompleteDataWindowController(QObject* parent) : QObject(parent)
{
    m_window = new FormWindow;
    m_window->setObjectName(QStringLiteral("CompleteDataWindow"));
    m_window->setWindowTitle(QStringLiteral("完善资料"));
    // No close, minimise or zoom button: the form is left only by submitting it.
    m_window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowStaysOnTopHint);
    // An empty lambda still counts as a handler, so FormWindow::closeEvent() ignores a close
    // request from the system, such as a keyboard shortcut, and the window stays.
    m_window->setUserCloseHandler([] {});
    m_window->setMouseTracking(false);
    m_pane = new CompleteDataViewController(m_window);
    // Matches the folded state in which the form starts.
    m_window->setFixedSize(kFormWidth, kFoldedHeight);
}

CompleteDataWindowController::~CompleteDataWindowController()
{
    // The QPointer is null if the window is already gone, and deleting null does nothing.
    delete m_window.data();
}

// show() does nothing for a window already visible, so raising and activating bring it to the
// front.
void CompleteDataWindowController::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
