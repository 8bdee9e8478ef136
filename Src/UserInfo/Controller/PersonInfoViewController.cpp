/*
 * Shows one person in two passes: first what the store or the given record holds, then the store
 * again once the server has answered. Each new person raises m_generation, and replies carry the
 * value they started with, so a late one cannot redraw the card for somebody else. displayPass
 * chooses the header, memberships and buttons, and reloadDetailTable builds the rows from that
 * state, so it runs last. The button actions open a chat or send an XMPP request. Widgets are
 * touched on the main queue only, while the helper's answer is stored on a background queue.
 */
#include "UserInfo/Controller/PersonInfoViewController.h"

#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/MemberInfoUnionObject.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppImageView.h"
#include "Contact/Organization/View/Cell/MembershipCardBase.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/AlertSheet.h"
#include "Platform/XMLElement.h"
#include "UserInfo/Model/ProfileStrings.h"
#include "UserInfo/View/PersonInfoCell.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr int kHeadHeight = 100;
constexpr int kButtonWidth = 70;
constexpr int kButtonHeight = 25;
constexpr int kButtonBottom = 10;
constexpr int kSendInset = 20;
constexpr int kAddInset = 105;
// Lower bound for the wait between the server's answer and the second pass, so that a quick answer
// does not make the card change right after it appeared.
constexpr qint64 kMinimumSecondPassMs = 500;
constexpr qint64 kSecondPassPollMs = 50;

QPushButton* makeButton(QWidget* parent, const QString& title, const QString& name)
{
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    b->setFocusPolicy(Qt::NoFocus);
    b->resize(kButtonWidth, kButtonHeight);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgb(34, 118, 220); background: white; "
        "border: 1px solid rgb(34, 118, 220); border-radius: 3px; }"
        "QPushButton:pressed { background: rgb(226, 238, 252); }"
        "QPushButton:disabled { color: rgb(150, 150, 150); border-color: rgb(190, 190, 190); }"));
    // Hidden explicitly, because Qt would otherwise show a child together with its parent. The
    // button also has no position until placeButton gives it one.
    b->hide();
    return b;
}

// Prefers the Jid in the record and builds one from the account only when that is empty.
QString jidOf(const AppUser& user)
{
    if (!user.Jid.isEmpty())
        return user.Jid;
    return AppCenter::sharedInstance().userJID(user.account, false);
}

} // namespace

PersonInfoViewController::PersonInfoViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PersonInfoID"));
    // The widget is not visible yet, so Qt holds the resize event back until it is shown. That
    // matters because resizeEvent uses children that are created further down.
    resize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    m_personHeadView = new QWidget(this);
    m_personHeadView->setObjectName(QStringLiteral("personHeadView"));
    m_personHeadView->setAutoFillBackground(true);
    QPalette head = m_personHeadView->palette();
    head.setColor(QPalette::Window, QColor(232, 233, 232));
    m_personHeadView->setPalette(head);

    m_userImageView = new AppImageView(m_personHeadView);
    m_userImageView->setObjectName(QStringLiteral("userImageView"));
    m_userImageView->setGeometry(24, 20, 60, 60);
    m_userImageView->setCornerRadius(5, 0.5, QColor(Qt::white));
    m_userImageView->setImage(AppBundle::imageNamed(QStringLiteral("默认头像")));

    m_nickNameLabel = new QLabel(m_personHeadView);
    m_nickNameLabel->setObjectName(QStringLiteral("nickNameLabel"));
    m_nickNameLabel->setGeometry(100, 22, 300, 26);
    QFont nameFont = m_nickNameLabel->font();
    nameFont.setPixelSize(18);
    m_nickNameLabel->setFont(nameFont);

    m_genderImage = new QLabel(m_personHeadView);
    m_genderImage->setObjectName(QStringLiteral("genderImage"));
    m_genderImage->setGeometry(100, 56, 16, 16);
    m_genderImage->setScaledContents(true);
    m_ageLabel = new QLabel(m_personHeadView);
    m_ageLabel->setObjectName(QStringLiteral("ageLabel"));
    m_ageLabel->setGeometry(122, 54, 100, 20);

    m_scrollView = new QScrollArea(this);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    m_detailTableView = new QWidget;
    m_detailTableView->setObjectName(QStringLiteral("detailTableView"));
    m_rows = new QVBoxLayout(m_detailTableView);
    m_rows->setContentsMargins(0, 0, 12, 0);
    m_rows->setSpacing(8);
    // The detail cell keeps layout index 0 and the stretch stays last. reloadDetailTable inserts
    // the membership cards between them and relies on this order.
    m_detailCell = new PersonInfoCell(m_detailTableView);
    m_rows->addWidget(m_detailCell);
    m_rows->addStretch(1);
    m_scrollView->setWidget(m_detailTableView);

    m_sendMsgButton = makeButton(this, QStringLiteral("发送消息"), QStringLiteral("sendMsgButton"));
    m_sendSMSButton = makeButton(this, QStringLiteral("发送短信"), QStringLiteral("sendSMSButton"));
    m_addFriendButton =
        makeButton(this, QStringLiteral("加为好友"), QStringLiteral("addFriendButton"));
    m_inviteButton = makeButton(this, QStringLiteral("邀请加入"), QStringLiteral("inviteButton"));
    connect(m_sendMsgButton, &QPushButton::clicked, this, [this] { sendMsgAction(); });
    connect(m_addFriendButton, &QPushButton::clicked, this, [this] { addFriendAction(); });

    m_secondPassTimer = new QTimer(this);
    m_secondPassTimer->setSingleShot(true);
    m_secondPassTimer->setTimerType(Qt::PreciseTimer);
    // The wait reads the injectable clock, so a test moves it on instead of sleeping: the timer
    // looks again at least every 50 ms, and fires at the due time itself.
    connect(m_secondPassTimer, &QTimer::timeout, this, [this] {
        // -1 means that no second pass is waiting, so a timeout arriving after a cancellation does
        // nothing.
        if (m_secondPassAtMs < 0)
            return;
        const qint64 left = m_secondPassAtMs - Clock::uptimeMs();
        if (left > 0) {
            // With 120 ms left the timer runs for 50, 50 and then 20 ms. The cap also keeps the
            // value well within int.
            m_secondPassTimer->start(int(qMin(left, kSecondPassPollMs)));
            return;
        }
        // Cleared before drawing, so isSecondPassScheduled already answers false while the second
        // pass runs.
        m_secondPassAtMs = -1;
        displayPass(2);
    });
    // Gives the card a defined empty look before the first person is loaded. It needs the labels
    // and the image view created above.
    changeUserView(nullptr);
    m_detailCell->showData(nullptr);
    connect(m_inviteButton, &QPushButton::clicked, this, [this] { inviteAction(); });
    connect(m_sendSMSButton, &QPushButton::clicked, this, [this] { sendSMSAction(); });
    // Guards the observer and the block it queues: removing the observer in the destructor does
    // not withdraw a block already waiting on the main queue, which may then run after the card is
    // gone.
    QPointer<PersonInfoViewController> self(this);
    m_buttonTitleObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Notification_ChangePersonInfoBtnTitle"), [self](const Notification& n) {
            const auto contact =
                n.userInfo.value(QStringLiteral("phoneUser")).value<AppPhoneUserPtr>();
            // The notification may be posted from any thread, while widgets may be changed only on
            // the main one.
            DispatchQueue::main().async([self, contact] {
                // Only the contact this card shows: another one's relation changes nothing here.
                if (self && contact && self->m_phoneUser &&
                    self->m_phoneUser->mobilePhone == contact->mobilePhone) {
                    // The new contact object replaces the old one so that later actions use its
                    // relation. Only the buttons are redrawn; header and rows stay.
                    self->m_phoneUser = contact;
                    self->refreshPersonButtonInfoWith(contact);
                }
            });
        });
}

PersonInfoViewController::~PersonInfoViewController()
{
    NotificationCenter::defaultCenter().removeObserver(m_buttonTitleObserver);
}

// Lays out header, scroll area and buttons from the current size. At a height of 600 the scroll
// area starts at 106 and is 449 high, ending at 555; the buttons begin at 565.
void PersonInfoViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_personHeadView->setGeometry(0, 0, width(), kHeadHeight);
    const int bottom = kButtonBottom + kButtonHeight + 10;
    m_scrollView->setGeometry(0, kHeadHeight + 6, width(), height() - kHeadHeight - 6 - bottom);
    placeButton(m_sendMsgButton, kSendInset);
    placeButton(m_sendSMSButton, kSendInset);
    placeButton(m_inviteButton, kAddInset);
    // This button alone changes its inset, so the last one is read back from the property; before
    // any placement the default applies.
    placeButton(m_addFriendButton, m_addFriendButton->property("rightInset").isValid()
                                       ? m_addFriendButton->property("rightInset").toInt()
                                       : kAddInset);
}

// Measures from the right and bottom edges and remembers the inset for the next resize. At a width
// of 400, inset 20 puts the left edge at 310 and inset 105 at 225, which leaves 15 pixels between
// two buttons.
void PersonInfoViewController::placeButton(QPushButton* button, int rightInset)
{
    button->setProperty("rightInset", rightInset);
    button->move(width() - rightInset - kButtonWidth, height() - kButtonBottom - kButtonHeight);
}

bool PersonInfoViewController::isSecondPassScheduled() const
{
    return m_secondPassAtMs >= 0;
}

// Starts the card for a new person; null is allowed and gives an empty card. The old state is
// cleared before the first pass, and a request follows only for a person or the little helper.
// Records of another infoType keep their first pass.
void PersonInfoViewController::refreshUserInfo(const std::shared_ptr<AppUser>& user)
{
    // Invalidates replies still under way, even those for the same person from an earlier call.
    ++m_generation;
    m_secondPassTimer->stop();
    m_secondPassAtMs = -1;
    // displayPass assigns m_appUser only when a record was given, so without this reset a null
    // user would leave the previous person on the card.
    m_appUser.reset();
    m_phoneUser.reset();
    m_userBase = user;
    m_shownPass = 0;
    displayPass(1);
    m_intervalMs = Clock::uptimeMs();
    if (m_appUser && m_appUser->infoType == AppUser::InfoLittleHelper) {
        getHelperInfo();
        return;
    }
    if (!m_appUser || m_appUser->infoType != AppUser::InfoPerson)
        return;
    // The key is the profileId, or the account when the record has none.
    startDetails(!m_appUser->profileId.isEmpty() ? m_appUser->profileId : m_appUser->account);
}

void PersonInfoViewController::startDetails(const QString& key)
{
    if (key.isEmpty())
        return;
    QPointer<PersonInfoViewController> self(this);
    // Copied now, because m_generation may have moved on by the time the answer arrives.
    const quint64 generation = m_generation;
    m_viewModel.getPersonDetailInfo(key, [self, generation](PersonInfoViewModel::Outcome o) {
        if (self)
            self->detailsFinished(generation, o);
    });
}

// Handles the three ways a details request can end. A failure keeps the first pass, an unknown
// person is marked with userType 3, and any other outcome refreshes the chat list; the last two
// both lead to a second pass.
void PersonInfoViewController::detailsFinished(quint64 generation,
                                               PersonInfoViewModel::Outcome outcome)
{
    if (generation != m_generation || (!m_appUser && !m_phoneUser))
        return;
    if (outcome == PersonInfoViewModel::Outcome::Failed) {
        // The stored person stays as shown; nothing is learnt, so nothing is redrawn.
        TLOG_INFO(QStringLiteral("person card: details not fetched, the stored pass stays"));
        return;
    }
    if (outcome == PersonInfoViewModel::Outcome::NotFound) {
        DBserver& store = DBserver::sharedInstance();
        const QString id =
            m_appUser ? m_appUser->profileId : (m_phoneUser ? m_phoneUser->profileId : QString());
        // The mark is saved so that the second pass, which reads the store, finds it. A record
        // already marked is not written again.
        if (const AppUserPtr stored = store.loadUserInfo(id); stored && stored->userType != 3) {
            stored->userType = 3;
            store.insertUserInfo(stored);
        }
        // The given record is marked as well, since displayPass falls back on it when the store
        // has no entry.
        if (m_userBase)
            m_userBase->userType = 3;
    } else {
        refreshChatList();
    }
    scheduleSecondPass(generation);
}

// Fetches the little helper's details, using one id both to build the request and to register it.
// Storing runs on a background queue, and the second pass is scheduled back on the main queue. If
// the request fails, the first pass stays.
void PersonInfoViewController::getHelperInfo()
{
    const QString id = AppCenter::sharedInstance().getRequestID();
    QPointer<PersonInfoViewController> self(this);
    const quint64 generation = m_generation;
    XMPPManager::sharedInstance().sendIQRequest(
        URLCenter::sharedInstance().getHelperDetailbyRequestID(id), id,
        [self, generation](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                TLOG_ERROR(QStringLiteral("获取数据失败"));
                return;
            }
            TLOG_INFO(QStringLiteral("获取数据成功"));
            const XMLElementPtr answer = request ? request->myIQ : nullptr;
            DispatchQueue::global().async([self, generation, answer] {
                AppCenter::insertlperInfo(answer);
                DispatchQueue::main().async([self, generation] {
                    // Posted even if the card has gone by then, as other listeners may depend on
                    // it; only the second pass needs the card. The pointer is looked at here, on
                    // the main queue, and not in the background block.
                    NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh"));
                    if (self)
                        self->scheduleSecondPass(generation);
                });
            });
        });
}

// Waits as long again as the answer took, but at least 500 ms, counted from now. An answer after
// 120 ms gives a wait of 500 ms; one after 800 ms waits another 800, so the second pass comes
// about 1600 ms after the first.
void PersonInfoViewController::scheduleSecondPass(quint64 generation)
{
    // The helper's reply reaches this point without an earlier generation check, so the test is
    // needed here too.
    if (generation != m_generation)
        return;
    const qint64 elapsed = Clock::uptimeMs() - m_intervalMs;
    TLOG_DEBUG(QStringLiteral("person card: details after %1 ms").arg(elapsed));
    m_secondPassDelayMs = qMax(kMinimumSecondPassMs, elapsed);
    m_secondPassAtMs = Clock::uptimeMs() + m_secondPassDelayMs;
    m_secondPassTimer->start(int(qMin(m_secondPassDelayMs, kSecondPassPollMs)));
}

// Draws the whole card for pass 1 or 2. Both passes take the same route; the number matters only
// for a stranger without memberships. Everything the rows depend on is set before
// reloadDetailTable.
void PersonInfoViewController::displayPass(int pass)
{
    m_shownPass = pass;
    // An earlier bare number or invitable contact may have hidden these; the phone branch hides
    // again what it does not need.
    m_scrollView->show();
    m_genderImage->show();
    m_ageLabel->show();
    if (m_phoneUser) {
        displayPhonePass();
        return;
    }
    AppUserPtr stored;
    if (m_userBase) {
        // The stored record wins over the given one. m_userBase itself is kept, since the second
        // pass needs its profileId to read the store again.
        stored = DBserver::sharedInstance().loadUserInfo(m_userBase->profileId);
        m_appUser = stored ? stored : m_userBase;
    }
    // A record not stored yet (a search result, a member just listed) shows what it carries.
    changeUserView(m_appUser.get());
    if (!m_appUser) {
        m_dataArray.clear();
        m_personInfoType = NumberOnly;
        hideAllButtons();
        reloadDetailTable();
        return;
    }

    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // The test for an empty account keeps a person without an account from being taken for a
    // signed-in user without one.
    const bool own = me && !me->account.isEmpty() && m_appUser->account == me->account;
    DBserver& store = DBserver::sharedInstance();
    // Tested before ownership and friendship, so an unknown person gets no buttons even if still
    // listed as a friend.
    if (m_appUser->userType == 3) {
        TLOG_INFO(
            QStringLiteral("person card: %1 is not a registered user").arg(m_appUser->profileId));
        m_personInfoType = Other;
        m_dataArray.clear();
        // None of the actions reaches a person the server does not know.
        hideAllButtons();
    } else if (own) {
        m_personInfoType = Other;
        m_dataArray = store.loadMemberInfoWithAccount(m_appUser->profileId, 1);
        hideAllButtons();
    } else if (PersonInfoViewModel::isFriendWithAccount(m_appUser->account)) {
        m_personInfoType = Friend;
        m_dataArray = store.loadMemberInfoWithAccount(m_appUser->profileId, 1);
        refreshAppuserButtonInfoWith(true, true);
    } else {
        m_personInfoType = Other;
        m_dataArray = store.loadMemberInfoWithAccount(m_appUser->profileId, 2);
        // A stranger with known memberships can be messaged and added. Without them the first pass
        // shows no button, because the details may still bring some; the second pass then offers
        // only the friend request.
        if (!m_dataArray.isEmpty()) {
            refreshAppuserButtonInfoWith(true, false);
        } else {
            hideAllButtons();
            if (pass == 2)
                refreshAppuserButtonInfoWith(false, false);
        }
    }
    reloadDetailTable();
}

// Fills the header for a registered person, or clears it for null: no name, the default portrait
// and the icon for sex 0. It also undoes the font and label position left by a bare number or a
// phone-book contact.
void PersonInfoViewController::changeUserView(const AppUser* user)
{
    QFont nameFont = m_nickNameLabel->font();
    nameFont.setPixelSize(18);
    m_nickNameLabel->setFont(nameFont);
    m_nickNameLabel->setText(user ? user->nickName : QString());
    m_ageLabel->move(122, 54);
    // Converted to local time before the date is taken, so the age changes at local midnight
    // rather than at midnight UTC.
    const QDate today =
        NBTimeSyncService::shareInstance().getCacheServerTime().toLocalTime().date();
    m_ageLabel->setText(ProfileStrings::birthdayToAgeStr(user ? user->birthday : QString(), today));
    const int sex = user ? user->sex : 0;
    // Any sex other than 0 gets the 男 icon, while the portrait call below tells three cases apart:
    // 0, 1 and everything else as 2.
    m_genderImage->setPixmap(QPixmap::fromImage(
        AppBundle::imageNamed(sex != 0 ? QStringLiteral("男") : QStringLiteral("女"))));
    m_userImageView->loadImage(user ? user->portrait : QString(),
                               AppBundle::imageNamed(QStringLiteral("默认头像")),
                               sex == 1 ? 1 : (sex == 0 ? 0 : 2));
}

void PersonInfoViewController::hideAllButtons()
{
    for (QPushButton* b : {m_sendMsgButton, m_sendSMSButton, m_addFriendButton, m_inviteButton})
        b->hide();
}

// Sets the buttons for a registered person: show controls the message button, isFriend hides the
// friend request. (true, true) leaves only the message button, (true, false) gives both, and
// (false, false) only the friend request.
void PersonInfoViewController::refreshAppuserButtonInfoWith(bool show, bool isFriend)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (!m_appUser || (me && m_appUser->account == me->account)) {
        hideAllButtons();
        return;
    }
    // A request already sent from this card stays pending when the card is redrawn.
    const bool asked = m_friendRequestedTo == m_appUser->account;
    m_addFriendButton->setText(asked ? QStringLiteral("待确认") : QStringLiteral("加为好友"));
    m_addFriendButton->setEnabled(!asked);
    m_inviteButton->setText(QStringLiteral("邀请加入"));
    m_inviteButton->setEnabled(true);
    // Text messages and invitations reach phone-book contacts only, never a registered person.
    m_sendSMSButton->hide();
    m_inviteButton->hide();
    m_sendMsgButton->setVisible(show);
    m_addFriendButton->setVisible(!isFriend);
    // Next to the message button the friend request sits at inset 105; alone, it takes the corner
    // at inset 20.
    placeButton(m_addFriendButton, show ? kAddInset : kSendInset);
}

// Counts one row for the personal details plus one per membership, so three memberships give 4.
// Contacts without a fitting relation and records with userType 1 or 3 have no rows, which also
// hides the detail cell.
int PersonInfoViewController::numberOfRows() const
{
    if (m_phoneUser && m_phoneUser->relation != AppPhoneUser::Friend &&
        m_phoneUser->relation != AppPhoneUser::CanAdd &&
        m_phoneUser->relation != AppPhoneUser::RequestPending)
        return 0;
    if (m_appUser && (m_appUser->userType == 1 || m_appUser->userType == 3))
        return 0;
    return 1 + int(m_dataArray.size());
}

// Rebuilds the membership cards from m_dataArray. Deleting a widget also takes it out of its
// layout, so the detail cell and the stretch are all that remain before the new cards go in.
void PersonInfoViewController::reloadDetailTable()
{
    qDeleteAll(m_memberCards);
    m_memberCards.clear();
    const int rows = numberOfRows();
    m_detailCell->setVisible(rows > 0);
    m_detailCell->showData(m_appUser.get());
    for (int i = 1; i < rows; ++i) {
        // Row 0 is the detail cell, so row i belongs to entry i - 1.
        const std::shared_ptr<MemberInfoUnionObject>& card = m_dataArray.at(i - 1);
        if (!card)
            continue;
        MembershipCardBase* view =
            MembershipCardBase::cardForRow(*card, m_detailTableView->width(), m_detailTableView);
        // The position counts the cards made so far, not the row, so a null entry leaves no gap:
        // for A, null, B the cards go to 1 and 2, ahead of the stretch.
        m_rows->insertWidget(int(m_memberCards.size()) + 1, view);
        m_memberCards.append(view);
    }
}

// Opens the chat with the registered person shown. Without a record, or on the user's own card,
// nothing happens.
void PersonInfoViewController::sendMsgAction()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const AppUserPtr peer = m_appUser;
    if (!peer || (me && peer->account == me->account))
        return;
    openConversation(jidOf(*peer));
    TLOG_INFO(QStringLiteral("发送消息"));
}

// Sends a friend request and shows it as pending without waiting for the reply; the handler acts
// only on failure. The address comes from the record if there is one, otherwise from the contact's
// profileId, which then also serves as the account.
void PersonInfoViewController::addFriendAction()
{
    QString jid, account;
    if (m_appUser) {
        jid = jidOf(*m_appUser);
        account = m_appUser->account;
    } else if (m_phoneUser && !m_phoneUser->profileId.isEmpty()) {
        account = m_phoneUser->profileId;
        jid = AppCenter::sharedInstance().userJID(account, false);
    }
    if (jid.isEmpty())
        return;
    m_addFriendButton->setText(QStringLiteral("待确认"));
    m_addFriendButton->setEnabled(false);
    // refreshAppuserButtonInfoWith compares this with the person shown, so the second pass does
    // not enable the button again.
    m_friendRequestedTo = account;
    const std::shared_ptr<AppPhoneUser> phoneUser = m_phoneUser;
    // Read before the contact is marked pending further down; the failure handler needs the
    // earlier value to put back.
    const quint64 relation = phoneUser ? phoneUser->relation : 0;
    QPointer<PersonInfoViewController> self(this);
    // Shown as pending at once; a refused or lost request goes back to what it was and says so.
    XMPPManager::sharedInstance().inviteNBUser(jid, [self, account, phoneUser,
                                                     relation](const XmppRequestPtr&, bool ok) {
        if (ok)
            return;
        TLOG_INFO(QStringLiteral("friend request failed"));
        // Restored only while it still says pending, so a relation that changed in the meantime is
        // not overwritten. This happens even if the card is gone, because the handler holds the
        // contact itself.
        if (phoneUser && phoneUser->relation == AppPhoneUser::RequestPending)
            phoneUser->relation = relation;
        // A later request to someone else has taken over m_friendRequestedTo; the button then
        // belongs to that request and stays as it is.
        if (!self || self->m_friendRequestedTo != account)
            return;
        self->m_friendRequestedTo.clear();
        self->m_addFriendButton->setText(QStringLiteral("加为好友"));
        self->m_addFriendButton->setEnabled(true);
        self->postPhoneUserTitle();
        auto* alert =
            new QMessageBox(QMessageBox::Warning, QString(), QStringLiteral("网络不给力，请重试!"),
                            QMessageBox::Ok, self->window());
        alert->setObjectName(QStringLiteral("friendRequestFailed"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->button(QMessageBox::Ok)->setText(AlertSheet::okButtonTitle());
        // open() returns at once, so the reply handler is not held up; the box deletes itself when
        // closed.
        alert->open();
    });
    TLOG_INFO(QStringLiteral("加为好友"));
    if (m_phoneUser)
        m_phoneUser->relation = AppPhoneUser::RequestPending;
    postPhoneUserTitle();
}

// Brings up the chat for an address. The surrounding window is closed only if it is the separate
// card window; when the card sits inside another window, that one stays open.
void PersonInfoViewController::openConversation(const QString& jid)
{
    if (window() && window()->objectName() == QLatin1String("UserInfoWindow"))
        window()->close();
    // Moved to the top first, so that the row the list opens is the person's.
    const quint64 row = NBSessionMgr::defaultMgr().temporarySetToTop(jid);
    NotificationCenter::defaultCenter().post(
        QStringLiteral("DidMessageSend"), {},
        {{QStringLiteral("MsgType"), QStringLiteral("chatMsg")},
         {QStringLiteral("row"), qint64(row)}});
}

// Updates the person's row in the chat list, if there is one; an index of -1 means no chat exists.
// detailsFinished calls this before the second pass, when m_appUser still holds the older record,
// so the store is read again and the old record serves only as a fallback.
void PersonInfoViewController::refreshChatList()
{
    if (!m_appUser)
        return;
    const qint64 row = NBSessionMgr::defaultMgr().getSessionIndex(jidOf(*m_appUser));
    if (row == -1)
        return;
    const AppUserPtr fresh = DBserver::sharedInstance().loadUserInfo(m_appUser->profileId);
    NotificationCenter::defaultCenter().post(
        QStringLiteral("refreshChatListCellData"), {},
        {{QStringLiteral("MsgType"), QStringLiteral("chatMsg")},
         {QStringLiteral("row"), row},
         {QStringLiteral("userInfo"), QVariant::fromValue(fresh ? fresh : m_appUser)}});
}
