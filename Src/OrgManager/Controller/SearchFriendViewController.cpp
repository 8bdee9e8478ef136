/*
 * Finds a user by mobile number and opens the person card of the match. A search checks the field,
 * sends an IQ request and leaves the rest to its callback, which has AppCenter store the returned
 * profile; the page then reads that profile back from the local database by number and passes its
 * account to ProfileWindows. Failures end as a text in the hint label, which the next edit clears.
 * A search counter and a guarded pointer keep late answers away from a newer search or a deleted
 * page.
 */
#include "OrgManager/Controller/SearchFriendViewController.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppView.h"
#include "Frame/NotificationObservers.h"
#include "OrgManager/View/OrgManagerTips.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

const QString kFriendNumberEmpty = QStringLiteral("请输入手机号码");
const QString kFriendNumberMalformed = QStringLiteral("请输入正确的手机号码");
const QString kFriendNoResult = QStringLiteral("该手机号码无搜索结果");
const QString kFriendNetwork = QStringLiteral("网络不给力，请重试!");

} // namespace

SearchFriendViewController::SearchFriendViewController(QWidget* parent)
    : QWidget(parent), m_observers(new NotificationObservers(this))
{
    setObjectName(QStringLiteral("SearchFriendVC"));
    resize(OrgManagerTips::kPageWidth, OrgManagerTips::kPageHeight);
    friendBackView = new AppView(this);
    friendBackView->setObjectName(QStringLiteral("friendBackView"));
    friendBackView->setGeometry(rect());
    friendBackView->setBackgroundColor(QColor(255, 255, 255));
    // The background covers the whole page but lets mouse events through, as if it were not there.
    friendBackView->setAttribute(Qt::WA_TransparentForMouseEvents);

    searchTextField = new QLineEdit(this);
    searchTextField->setObjectName(QStringLiteral("searchTextField"));
    searchTextField->setPlaceholderText(QStringLiteral("请输入对方手机号码"));
    searchTextField->setGeometry(60, 40, 220, 30);
    searchButton = new QPushButton(QStringLiteral("查找"), this);
    searchButton->setObjectName(QStringLiteral("searchButton"));
    searchButton->setGeometry(290, 40, 80, 30);
    searchButton->setCursor(Qt::PointingHandCursor);
    searchButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(0, 212, 179); border: none;"
                       " border-radius: 3px; font-size: 14px; }"
                       "QPushButton:pressed { background: rgb(0, 180, 152); }"));
    hintLabel = new QLabel(this);
    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setGeometry(60, 76, 310, 20);
    hintLabel->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));

    OrgManagerTips::addOtherWays(
        this, height(), QStringLiteral("—— 你还可以通过以下方式添加好友 ——"),
        {QStringLiteral("手机通讯录"), QStringLiteral("手机扫二维码"), QStringLiteral("组织架构")},
        {QStringLiteral("手机通讯录"), QStringLiteral("手机扫描二维码"),
         QStringLiteral("组织架构")});

    connect(searchTextField, &QLineEdit::textChanged, this,
            &SearchFriendViewController::textDidChange);
    connect(searchTextField, &QLineEdit::returnPressed, this,
            &SearchFriendViewController::searchAction);
    addButtonAction();
    m_observers->observe(QStringLiteral("Notification_networkReachable"),
                         [this](const Notification& n) {
                             if (n.object.toInt() == 2)
                                 showHint(kFriendNetwork);
                         });
}

SearchFriendViewController::~SearchFriendViewController()
{
    // The observer's callback uses this page directly, so it is deleted here, while the hint label
    // still exists.
    delete m_observers;
}

void SearchFriendViewController::addButtonAction()
{
    connect(searchButton, &QPushButton::clicked, this, &SearchFriendViewController::searchAction);
}

void SearchFriendViewController::showHint(const QString& text)
{
    hintLabel->setText(text);
}

void SearchFriendViewController::textDidChange(const QString& text)
{
    // Keeps at most 11 characters: a pasted text of 14 is cut to its first 11. The blocker stops
    // setText from emitting textChanged and entering this slot a second time.
    if (text.size() >= 12) {
        const QSignalBlocker blocker(searchTextField);
        searchTextField->setText(text.left(11));
    }
    showHint(QString());
}

void SearchFriendViewController::searchAction()
{
    const QString mobile = searchTextField->text();
    // The empty field is tested before the format, so that it gets its own hint and not the one
    // for a malformed number. Nothing is sent in either case.
    if (mobile.isEmpty())
        return showHint(kFriendNumberEmpty);
    if (!VerifyUtitle::validateMobile(mobile))
        return showHint(kFriendNumberMalformed);
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().getMemberProfileByPhone(mobile, requestId);
    // The request carries the number: only its id is logged.
    TLOG_INFO(QStringLiteral("get-member-mobile request %1").arg(requestId));
    // Each search takes the next number and its callback keeps a copy. If search 1 is answered
    // after search 2 was sent, 1 no longer equals m_search and the answer does not touch the page.
    const quint64 search = ++m_search;
    QPointer<SearchFriendViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self, mobile, search](const XmppRequestPtr& request, bool ok) {
            TLOG_INFO(QStringLiteral("get-member-mobile answer %1 ok=%2")
                          .arg(request ? request->iqTag : QString())
                          .arg(ok));
            // The profile is stored whatever became of the page.
            const bool stored =
                ok && request && AppCenter::sharedInstance().parsePersonOMDInfo(request);
            // An error code is read only from a failed answer that carries an IQ. A failure
            // without one leaves the code empty, which ends in the network hint.
            const QString code = !ok && request && request->myIQ
                                     ? AppCenter::parseErrorCode(request->myIQ).code
                                     : QString();
            if (self && search == self->m_search)
                self->answered(mobile, ok, stored, code);
        });
}

void SearchFriendViewController::answered(const QString& mobile, bool ok, bool stored,
                                          const QString& errorCode)
{
    // Only the code 0000404 means that nobody has this number; every other failure, the empty code
    // included, asks the user to try again.
    if (!ok)
        return showHint(errorCode == QLatin1String("0000404") ? kFriendNoResult : kFriendNetwork);
    // The request succeeded, but no profile could be taken from the answer, so there is nothing to
    // look up.
    if (!stored)
        return showHint(kFriendNoResult);
    // The number searched for, not whatever the field holds by now.
    const AppUserPtr user = DBserver::sharedInstance().loadUserInfoWithAccountPhone(mobile);
    if (!user)
        return showHint(kFriendNoResult);
    ProfileWindows* windows = ProfileWindows::shared();
    if (!windows) {
        TLOG_ERROR(QStringLiteral("no person card to show a search result"));
        return showHint(kFriendNetwork);
    }
    windows->loadPersonInfoUser(user->account);
}
