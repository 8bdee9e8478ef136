/*
 * Shows the signed-in user's profile and organisation cards, and switches the same window between
 * viewing and editing. Records come from the local store into m_appUser and m_dataArray, and
 * reloadTable rebuilds the cards from them whenever the data or the mode changes. Saving validates
 * all the input, builds every request, and only then sends them. Each reply is handled on the main
 * queue, where accepted values are stored and m_pending is counted down. The last reply decides
 * whether the window returns to viewing or stays in edit mode with an alert.
 */
#include "UserInfo/Controller/MineInfoEditViewControllor.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Model/OrgMember.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowOpeners.h"
#include "Base/Views/WindowPlacement.h"
#include "Contact/Organization/View/Cell/SchoolCell.h"
#include "Frame/NotificationObservers.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "UserInfo/Model/MineInfoChanges.h"
#include "UserInfo/Model/ProfileStrings.h"
#include "UserInfo/View/CompanyEditCell.h"
#include "UserInfo/View/MineEditHeaderView.h"
#include "UserInfo/View/MineShowHeaderView.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

// A QPointer turns null when the window is deleted, so shareInsdtance can tell a dead window from
// a live one.
QPointer<MineInfoEditViewControllor> sharedMineInfo;

const QString kSaveFailed = QStringLiteral("提交信息失败，请重新填写资料");

// The age is counted from the cached server date, which keeps a wrong local clock from shifting
// it. The local date is used only when no valid server time is cached.
QDate profileToday()
{
    const QDateTime now = NBTimeSyncService::shareInstance().getCacheServerTime();
    return now.isValid() ? now.date() : QDate::currentDate();
}

QPushButton* linkButton(const QString& title, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: rgb(34, 118, 220); border: none; "
                                         "font-size: 14px; }"));
    return button;
}

// Applies one changed field, named by its request key, to a record. An unknown key changes
// nothing. The sex arrives as text, so "1" is stored as 1, and text that is not a number would
// become 0.
void writeField(AppUser& user, const QString& key, const QString& value)
{
    if (key == QLatin1String("name"))
        user.nickName = value;
    else if (key == QLatin1String("sex"))
        user.sex = value.toInt();
    else if (key == QLatin1String("birthday"))
        user.birthday = value;
    else if (key == QLatin1String("hometown"))
        user.homeTown = value;
    else if (key == QLatin1String("address"))
        user.homeAddress = value;
    else if (key == QLatin1String("school"))
        user.school = value;
    else if (key == QLatin1String("area"))
        user.area = value;
}

} // namespace

// Creates the window on first use. Its deletion is tied to aboutToQuit because a widget must not
// outlive the QApplication.
MineInfoEditViewControllor& MineInfoEditViewControllor::shareInsdtance()
{
    if (!sharedMineInfo) {
        sharedMineInfo = new MineInfoEditViewControllor;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, sharedMineInfo.data(),
                         &QObject::deleteLater);
    }
    return *sharedMineInfo;
}

MineInfoEditViewControllor::MineInfoEditViewControllor()
    : QWidget(nullptr, Qt::Window), m_headImage(new AppImageView(this)),
      m_nameLabel(new QLabel(this)), m_sexImage(new QLabel(this)), m_ageLabel(new QLabel(this)),
      m_saveButton(linkButton(QStringLiteral("保存"), QStringLiteral("saveButton"), this)),
      m_cancelButton(linkButton(QStringLiteral("取消"), QStringLiteral("cancelButton"), this)),
      m_editButton(linkButton(QStringLiteral("编辑"), QStringLiteral("editButton"), this)),
      m_editHeader(new MineEditHeaderView), m_showHeader(new MineShowHeaderView),
      m_observers(new NotificationObservers(this))
{
    setObjectName(QStringLiteral("MineInfoEditViewControllor"));
    setWindowTitle(QStringLiteral("我的资料"));
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(232, 233, 232));
    setPalette(colours);

    m_headImage->setObjectName(QStringLiteral("headImage"));
    m_headImage->setGeometry(30, 30, 70, 70);
    m_headImage->setCornerRadius(5, 0.5, QColor(Qt::white));
    m_headImage->setCursor(Qt::PointingHandCursor);
    m_headImage->setToolTip(QStringLiteral("更换头像"));
    // Presses on the picture are caught in eventFilter, which opens the avatar chooser.
    m_headImage->installEventFilter(this);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setGeometry(120, 40, 260, 24);
    m_nameLabel->setTextFormat(Qt::PlainText);
    QFont big = m_nameLabel->font();
    big.setPointSize(15);
    m_nameLabel->setFont(big);
    m_sexImage->setGeometry(120, 75, 14, 14);
    m_ageLabel->setObjectName(QStringLiteral("ageLabel"));
    m_ageLabel->setGeometry(140, 70, 100, 24);

    m_saveButton->setGeometry(kWidth - 160, 110, 70, 25);
    m_cancelButton->setGeometry(kWidth - 80, 110, 70, 25);
    // The edit button takes the same place as the cancel button; setIsEdit shows only one of them
    // at a time.
    m_editButton->setGeometry(kWidth - 80, 110, 70, 25);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveAction(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelAction(); });
    connect(m_editButton, &QPushButton::clicked, this, [this] { editAction(); });

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("infoTable"));
    scroll->setGeometry(0, 140, kWidth, kHeight - 140);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette white = content->palette();
    white.setColor(QPalette::Window, Qt::white);
    content->setPalette(white);
    // The two headers hold layout positions 0 and 1 and the stretch stays last. reloadTable relies
    // on this when it inserts cards from position 2, so a widget added here above the cards must
    // shift that number too.
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    m_rows->addWidget(m_showHeader);
    m_rows->addWidget(m_editHeader);
    m_rows->addStretch(1);
    scroll->setWidget(content);

    m_observers->observe(QStringLiteral("Notification_ChangeUserHeadPhoto"),
                         [this](const Notification&) { changeHeadImg(); });
    // Must come after the headers, buttons and row layout exist, since it shows, hides and fills
    // them.
    setIsEdit(false);
}

// The argument is ignored: the window shows the signed-in user whatever is passed, and does not
// open when nobody is signed in.
void MineInfoEditViewControllor::loadMineInfoUser(const QString&)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (!me)
        return;
    refreshUserInfo(me->account);
    // Centred only when it was hidden, so a window the user has moved stays where it is.
    if (!isVisible())
        WindowPlacement::centerOn(this);
    show();
    raise();
    activateWindow();
}

// Reads the user and the cards again from the local store, then redraws both the table and the top
// area. The edit mode is left as it is.
void MineInfoEditViewControllor::refreshUserInfo(const QString& account)
{
    DBserver& store = DBserver::sharedInstance();
    m_appUser = store.loadUserInfo(account);
    if (!m_appUser) {
        // Not stored yet: the signed-in record stands in, as a copy this window may change.
        const AppUserPtr me = AppCenter::sharedInstance().appUser();
        m_appUser = std::make_shared<AppUser>(me ? *me : AppUser());
    }
    m_dataArray = store.loadMemberInfoWithAccount(m_appUser->account, -1);
    reloadTable();
    changeUserView(*m_appUser);
}

// Fills the top area and the read-only header. Sex 1 selects the male placeholder with tag 1, and
// 0 the female icon and placeholder with tag 0. Another value keeps the starting choice: the 男小
// icon, the general placeholder and tag 2.
void MineInfoEditViewControllor::changeUserView(const AppUser& user)
{
    m_nameLabel->setText(ProfileStrings::convertNull(user.nickName) ? QString() : user.nickName);
    m_ageLabel->setText(ProfileStrings::birthdayToAgeStr(user.birthday, profileToday()));
    m_showHeader->showHeaderData(user);
    QString sexImage = QStringLiteral("男小");
    QString placeholder = QStringLiteral("默认头像");
    qint64 tag = 2;
    if (user.sex == 1) {
        placeholder = QStringLiteral("默认男头像");
        tag = 1;
    } else if (user.sex == 0) {
        sexImage = QStringLiteral("女小");
        placeholder = QStringLiteral("默认女头像");
        tag = 0;
    }
    m_sexImage->setPixmap(QPixmap::fromImage(AppBundle::imageNamed(sexImage)));
    m_headImage->loadImage(user.portrait, AppBundle::imageNamed(placeholder), tag);
}

// Switches between viewing and editing. m_isCanEdit has to be set before reloadTable, which picks
// the header and the kind of each card by it.
void MineInfoEditViewControllor::setIsEdit(bool edit)
{
    m_isCanEdit = edit;
    m_saveButton->setVisible(edit);
    m_cancelButton->setVisible(edit);
    m_editButton->setVisible(!edit);
    m_saveButton->setEnabled(true);
    // Cancelling keeps nothing of the edits: the rows are filled anew from the records.
    reloadTable();
}

// Discards the card views and builds new ones from m_appUser and m_dataArray, so text typed but
// not saved is lost.
void MineInfoEditViewControllor::reloadTable()
{
    for (QWidget* view : std::as_const(m_cardViews)) {
        m_rows->removeWidget(view);
        // deleteLater acts only when control returns to the event loop, so the old card is hidden
        // now to keep it from showing among the new ones.
        view->hide();
        view->deleteLater();
    }
    m_cardViews.clear();
    // These lists point at cells that are about to be deleted, and saveAction reads through them,
    // so they are emptied together with the views.
    m_editCells.clear();
    m_schoolCells.clear();
    if (m_appUser) {
        m_showHeader->showHeaderData(*m_appUser);
        m_editHeader->showHeaderData(*m_appUser);
    }
    m_showHeader->setVisible(!m_isCanEdit);
    m_editHeader->setVisible(m_isCanEdit);
    // Positions 0 and 1 belong to the headers. Three cards take 2, 3 and 4 and push the stretch to
    // 5; a null entry is skipped without using up a position.
    int row = 2;
    for (const std::shared_ptr<MemberInfoUnionObject>& card : std::as_const(m_dataArray)) {
        if (!card)
            continue;
        card->isEdit = m_isCanEdit;
        // A card without an organisation counts as kind 1, so it gets the ordinary card even in
        // edit mode. Only kind 0 has the company edit cell.
        const int kind = card->appOrg ? card->appOrg->type : 1;
        QWidget* view = nullptr;
        if (m_isCanEdit && kind == 0) {
            auto* cell = new CompanyEditCell;
            cell->setFixedWidth(kWidth - 20);
            cell->showData(card);
            m_editCells.append(cell);
            view = cell;
        } else {
            MembershipCardBase* shown = MembershipCardBase::cardForRow(*card, kWidth);
            if (shown->baseView())
                shown->baseView()->setGeometry(30, 5, 370, 25);
            // A teacher's office phone is the one value a school card lets him edit.
            if (auto* school = qobject_cast<SchoolCell*>(shown); school && m_isCanEdit)
                m_schoolCells.append(school);
            view = shown;
        }
        m_rows->insertWidget(row++, view);
        m_cardViews.append(view);
    }
}

// Works in three stages: collect and check the input, build the requests, send them. An alert in
// either of the first two stages returns before anything is sent, and the window stays in edit
// mode with the typed text.
void MineInfoEditViewControllor::saveAction()
{
    // A second save is refused while replies are outstanding, because it would overwrite the count
    // that requestDone works down.
    if (!m_appUser || m_pending > 0)
        return;
    const MineEditHeaderView* h = m_editHeader;
    MineInfoChanges::HeaderTexts texts;
    texts.name = h->nameLabel()->text().trimmed();
    texts.sex = h->sexBox()->currentText();
    texts.year = h->birthYearBox()->currentText();
    texts.month = h->birthMonthBox()->currentText();
    texts.day = h->birthDayBox()->currentText();
    texts.homeProvince = h->homeProvinceBox()->currentText();
    texts.homeCity = h->homeCityBox()->currentText();
    texts.homeDistrict = h->homeDistrictBox()->currentText();
    texts.liveProvince = h->liveProvinceBox()->currentText();
    texts.liveCity = h->liveCityBox()->currentText();
    texts.liveDistrict = h->liveDistrictBox()->currentText();
    texts.detail = h->detailAddress()->text();
    texts.school = h->schoolLabel()->text();
    const MineInfoChanges::PersonalChange personal =
        MineInfoChanges::getMineInfoChange(*m_appUser, texts);
    if (!personal.alert.isEmpty()) {
        WindowHelpers::showAlertViewAndMessageText(personal.alert, this);
        return;
    }
    // Company cells supply a phone and an email with their visibility choices. School cells supply
    // only a phone, so their email is empty and the flag before it is false.
    QList<MineInfoChanges::CardTexts> cards;
    for (const CompanyEditCell* cell : std::as_const(m_editCells)) {
        cards.append({cell->memberID(), cell->detailPhoneLabel()->text(), cell->showPhone(), true,
                      cell->detailEmailLabel()->text(), cell->showEmail()});
    }
    for (const SchoolCell* cell : std::as_const(m_schoolCells)) {
        // A parent's card, or another identity's, has no phone to edit.
        if (cell->detailPhoneLabel)
            cards.append({cell->memberID, cell->detailPhoneLabel->text(), cell->showPhone, false,
                          QString(), QString()});
    }
    const MineInfoChanges::MemberChange members = MineInfoChanges::getMemberChange(cards);
    if (!members.alert.isEmpty()) {
        WindowHelpers::showAlertViewAndMessageText(members.alert, this);
        return;
    }
    // With nothing changed there is no reply to wait for, so editing ends here and success is
    // reported at once.
    if (personal.fields.isEmpty() && members.entries.isEmpty()) {
        setIsEdit(false);
        Q_EMIT saveFinished(true);
        return;
    }

    URLCenter& urls = URLCenter::sharedInstance();
    AppCenter& center = AppCenter::sharedInstance();
    QList<QPair<QString, XmppRequest::Handler>> requests;
    // Replies can arrive after the window is gone. The handlers hold this guarded pointer instead
    // of a bare this and test it before touching the window.
    QPointer<MineInfoEditViewControllor> self(this);
    if (!personal.fields.isEmpty()) {
        AppError refusal;
        const QString iq = urls.modifyMineInfoDic(personal.fields, center.getRequestID(), &refusal);
        // An empty request text means the fields were refused, and the reason is in refusal.
        if (iq.isEmpty()) {
            WindowHelpers::showAlertViewAndMessageText(refusal.errorString, this);
            return;
        }
        const auto fields = personal.fields;
        requests.append({iq, [self, fields](const XmppRequestPtr&, bool ok) {
                             // The reply is moved to the main queue because it changes widgets and
                             // m_pending, which saveAction uses on the same thread. applyPersonal
                             // runs before requestDone, so if this is the last reply, the table is
                             // rebuilt from the new values.
                             DispatchQueue::main().async([self, fields, ok] {
                                 if (!self)
                                     return;
                                 if (ok) {
                                     TLOG_INFO(QStringLiteral("修改个人资料成功"));
                                     self->applyPersonal(fields);
                                 }
                                 self->requestDone(ok);
                             });
                         }});
    }
    // Each changed member value is a request of its own with its own id. For example, a new phone
    // and a new email on one card would be two entries and so two replies. If one cannot be built,
    // the requests collected so far are dropped unsent.
    for (const MineInfoChanges::MemberEntry& entry : members.entries) {
        const QString id = center.getRequestID();
        const QString iq = urls.modifyMyMemberInfoWithProfileId(
            XMPPManager::sharedInstance().myJID(), entry.memberId, entry.key, entry.value, id);
        if (iq.isEmpty()) {
            WindowHelpers::showAlertViewAndMessageText(QStringLiteral("输入内容不能包含逗号"),
                                                       this);
            return;
        }
        // The handler shares ownership of the member, so the record stays valid even if the cards
        // are reloaded or the window is deleted before the reply. When no card matches, it stays
        // null and only the counting is done.
        OrgMemberPtr member;
        for (const std::shared_ptr<MemberInfoUnionObject>& card : std::as_const(m_dataArray)) {
            if (card && card->member && card->member->memberId == entry.memberId)
                member = card->member;
        }
        requests.append({iq, [self, entry, member, id](const XmppRequestPtr&, bool ok) {
                             DispatchQueue::main().async([self, entry, member, id, ok] {
                                 // This does not depend on the window: an accepted value is stored
                                 // even if the window has gone, and only the count needs it.
                                 if (ok && member) {
                                     TLOG_INFO(QStringLiteral("修改组织资料成功:%1").arg(id));
                                     // Kept only once the server took it.
                                     if (entry.key == QLatin1String("tel-office"))
                                         member->officeTEL = entry.value;
                                     else
                                         member->email = entry.value;
                                     DBserver::sharedInstance().insertOrg_memberUseTransaction(
                                         {member});
                                 }
                                 if (self)
                                     self->requestDone(ok);
                             });
                         }});
    }
    // The count is set before the first request goes out, so that no reply can find it unset.
    // Changed personal fields plus two member entries give 3, since all personal fields travel in
    // one request.
    m_pending = int(requests.size());
    m_saveFailed = false;
    m_saveButton->setEnabled(false);
    for (const auto& request : std::as_const(requests))
        XMPPManager::sharedInstance().sendIQRequestWithData(request.first, std::any(),
                                                            request.second);
}

// Writes the accepted fields to the stored record and, if it is the same account, to the signed-in
// user held by AppCenter, so that both agree. Called only after the server has accepted them.
void MineInfoEditViewControllor::applyPersonal(const QList<QPair<QString, QString>>& fields)
{
    DBserver& store = DBserver::sharedInstance();
    // Starts from the stored record instead of the window's copy, so only the accepted fields are
    // changed in it. The window's copy is used when nothing is stored yet.
    AppUserPtr record = store.loadUserInfo(m_appUser->account);
    if (!record)
        record = std::make_shared<AppUser>(*m_appUser);
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr me = center.appUser();
    for (const auto& field : fields) {
        writeField(*record, field.first, field.second);
        if (me && me->account == record->account)
            writeField(*me, field.first, field.second);
    }
    store.insertUserInfo(record);
    if (me && me->account == record->account)
        center.addCurrentUser(me);
    // The window takes over the updated record, so the next rebuild of the table shows the
    // accepted values.
    m_appUser = record;
    changeUserView(*record);
}

// Counts one reply and finishes the save on the last. With three requests, the count goes 2, 1, 0,
// and only the third call passes the check. One failure among them is remembered in m_saveFailed
// until then, so the user gets a single alert however many failed.
void MineInfoEditViewControllor::requestDone(bool ok)
{
    if (!ok)
        m_saveFailed = true;
    if (--m_pending > 0)
        return;
    m_pending = 0;
    m_saveButton->setEnabled(true);
    // After a failure the window stays in edit mode with the typed text, and the save button works
    // again for another try. Changes the server did accept remain stored.
    if (m_saveFailed) {
        TLOG_ERROR(kSaveFailed);
        WindowHelpers::showAlertViewAndMessageText(kSaveFailed, this);
        Q_EMIT saveFinished(false);
        return;
    }
    // Reached only when every request succeeded. Leaving edit mode also rebuilds the cards from
    // the updated records.
    setIsEdit(false);
    Q_EMIT saveFinished(true);
}

// Runs when the head photo notification arrives. The new portrait is also copied into m_appUser,
// since changeUserView loads the picture from there and would otherwise bring back the old one.
void MineInfoEditViewControllor::changeHeadImg()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (!me)
        return;
    if (m_appUser && m_appUser->account == me->account)
        m_appUser->portrait = me->portrait;
    m_headImage->loadImage(me->portrait, AppBundle::imageNamed(QStringLiteral("默认")), 1);
}

// Only opens the chooser and takes no result from it; the picture here is replaced in
// changeHeadImg.
void MineInfoEditViewControllor::changeMineHeadImgBtn()
{
    TLOG_INFO(QStringLiteral("change mine head image"));
    WindowOpeners::openAvatarChooser(nullptr, 0);
}

// A left press on the picture is consumed after opening the chooser. Other events, including other
// mouse buttons, take the normal path.
bool MineInfoEditViewControllor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_headImage && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        changeMineHeadImgBtn();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Closing only hides the window, as it is not set to delete itself, so shareInsdtance returns the
// same object with its edit mode unchanged the next time.
void MineInfoEditViewControllor::closeEvent(QCloseEvent* event)
{
    Q_EMIT windowClosed();
    QWidget::closeEvent(event);
}
