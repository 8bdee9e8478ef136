/*
 * Builds and lays out the frame shared by the message cells and fills it from a message.
 * configWithModel shows the sender from the profile directory or, if he is not there, from the
 * message itself while loadUserInfo asks the server; the answer later updates the waiting cells.
 * Changes of size, bubble width or message height go through layoutCell, which places the frame
 * and then lets the subclass place its content. Clicks on the avatar and the resend menu are
 * reported to the delegate by the cell's row tag, so the tag has to be current.
 */
#include "ChatBaseCell.h"

#include "BubbleImageView.h"
#include "ProgressIndicator.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Platform/Log.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>

namespace {

constexpr int kSide = 10;
// Equals the avatar's 34 plus the side gap of 10, so the nickname lines up with the bubble's edge
// next to the avatar.
constexpr int kNameGap = 44;
constexpr int kNameWidth = 457;
constexpr int kResendSide = 30;
constexpr int kSpinnerSide = 16;

// Clicks on the avatar, which is an image view without a click of its own.
class ClickFilter : public QObject
{
public:
    ClickFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), m_action(std::move(action))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a left button release runs the action, and it is then consumed; other events pass
        // through untouched.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_action();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Must hold a callable, since eventFilter calls it without a check.
    std::function<void()> m_action;
};

} // namespace

ChatBaseCell::ChatBaseCell(const QRect& frame, const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent)
{
    setGeometry(frame);
    // The side is read once, from the text before the first underscore: "1_ArticleCellID" is an
    // own cell. It never changes afterwards, so own and others' messages need different
    // identifiers to keep a pooled cell on its side.
    m_bMe = reuseIdentifier.section(QLatin1Char('_'), 0, 0) == QLatin1String("1");
    TableView::setIdentifier(this, reuseIdentifier);
    setAutoFillBackground(true);
    // Inside the table the row would inherit the viewport's Base role, and its labels would then
    // draw in Text rather than the WindowText colours they are given.
    setBackgroundRole(QPalette::Window);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Has to follow the assignment of m_bMe, which decides the nickname's alignment.
    createBaseSubviews();
}

ChatBaseCell::~ChatBaseCell() = default;

void ChatBaseCell::createBaseSubviews()
{
    m_timeView = new AppView(this);
    m_timeView->setBackgroundColor(QColor(Qt::white));
    m_timeView->setCanDrag(false);
    m_timeLabel = new AppLabel(m_timeView);
    m_timeLabel->setFont(TextMeasure::systemFont(10));
    QPalette grey = m_timeLabel->palette();
    grey.setColor(QPalette::WindowText, QColor(85, 85, 85));
    m_timeLabel->setPalette(grey);
    m_timeLabel->setAlignment(Qt::AlignCenter);

    m_msgView = new AppView(this);
    m_msgView->setBackgroundColor(QColor(Qt::white));
    m_msgView->setCanDrag(false);

    m_nameLabel = new AppLabel(m_msgView);
    m_nameLabel->setFont(TextMeasure::systemFont(12));
    m_nameLabel->setAlignment((m_bMe ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);

    m_userHead = new AppImageView(m_msgView);
    m_userHead->setCornerRadius(5, 0);
    m_userHead->setCursor(Qt::PointingHandCursor);
    // The filter is a child of the avatar view it watches, so the two go away together and the
    // captured cell outlives both.
    m_userHead->installEventFilter(new ClickFilter(m_userHead, [this] { clickUserHead(); }));

    // Created before the resend button, the spinner and any subclass content, because later
    // siblings are stacked above earlier ones.
    m_bubbleBg = new BubbleImageView(m_msgView);

    m_btnReSend = new AppButton(m_msgView);
    m_btnReSend->setBordered(false);
    m_btnReSend->setShowsBorderOnlyWhileMouseInside(true);
    const QPixmap failed = namedPixmap(QStringLiteral("发送失败（普通状态）"));
    const QPixmap failedDown = namedPixmap(QStringLiteral("发送失败（点击状态）"));
    m_btnReSend->setOriginImage(failed);
    m_btnReSend->setOriginAlternateImage(failedDown);
    m_btnReSend->setHighlightImage(failedDown);
    m_btnReSend->setImage(failed);
    m_btnReSend->setAlternateImage(failedDown);
    m_btnReSend->setChangeImageOnMouse(true);
    m_btnReSend->setIsChatBtn(true);
    m_btnReSend->addTarget([this](AppButton* sender) { btnReSend(sender); });
    m_btnReSend->hide();

    m_ai = new ProgressIndicator(m_msgView);
    m_ai->hide();
}

QPixmap ChatBaseCell::namedPixmap(const QString& name)
{
    return BundleImageCache::pixmap(name);
}

bool ChatBaseCell::isOwnMessage(const AppMessage& message)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (!me)
        return false;
    // The empty checks matter: without them a message lacking a sender account would match a user
    // whose account is not filled in.
    return (!me->Jid.isEmpty() && AppCenter::getBareJid(message.fromUser) == me->Jid) ||
           (!me->account.isEmpty() && message.subUser == me->account);
}

double ChatBaseCell::getNameHeightMsg(const AppMessagePtr& message)
{
    // The 28 is the usual 10 plus the nickname line of 18 that configWithModel reserves.
    // Subclasses add it to their content height, so the two must change together.
    if (message && message->msgType == QLatin1String("groupchat") && !isOwnMessage(*message))
        return 28;
    return 10;
}

void ChatBaseCell::configWithModel(const AppMessagePtr& message)
{
    // A null message leaves the cell exactly as it was, with its earlier message still held.
    if (!message)
        return;
    m_userHead->setTag(message->msgId);
    const AppUserPtr cached =
        NBCacheManager::sharedInstance().userInfoDic().value(message->subUser);
    // A known profile is stored on the message, so it stays with it beyond this cell. A message
    // without a sender account starts no request.
    if (cached)
        message->setSuberUserInfo(cached);
    else if (!message->subUser.isEmpty())
        loadUserInfo(message->subUser);
    // Until the directory knows him, the sender the message came with; never a store read in a
    // paint path.
    const AppUserPtr shownSender = cached ? cached : message->heldSuberUserInfo();
    m_message = message;

    if (message->showMsgDate == 1) {
        m_timeView->show();
        m_timeLabel->setText(AppCenter::sharedInstance().timeIntervalChat(message->msgDate));
        m_timeHeight = kTimeBarHeight;
    } else {
        m_timeView->hide();
        m_timeHeight = 0;
    }

    // The nickname takes room only when none of these cases holds. Another member's groupchat
    // message that is not a hint gets the 18, while an own one gets 0 and its bubble moves up.
    const bool hideName = message->msgType == QLatin1String("chat") ||
                          (message->msgType == QLatin1String("groupchat") && m_bMe) ||
                          message->contentType == AppMessage::Hint ||
                          message->msgType == QLatin1String("headline");
    if (hideName) {
        m_nameLabel->hide();
        m_nameHeight = 0;
    } else {
        m_nameLabel->show();
        m_nameHeight = 18;
        m_nameLabel->setText(shownSender ? shownSender->nickName : QString());
    }
    // Until a portrait is available the default avatar is given as the placeholder, and the
    // message id becomes the view's tag.
    m_userHead->loadImage(shownSender ? shownSender->portrait : QString(),
                          BundleImageCache::image(QStringLiteral("默认头像")), message->msgId);

    if (m_bMe)
        showSendState(message->sndState);
    else {
        m_btnReSend->hide();
        m_ai->stopAnimation();
        m_ai->hide();
    }
    // The time bar and nickname heights may have changed above, and both shift everything below
    // them.
    layoutCell();
}

void ChatBaseCell::showSendState(qint64 sndState)
{
    // Each branch sets both the spinner and the resend button, so whatever state a reused cell was
    // left in is replaced and the two are not shown together.
    switch (sndState) {
    case AppMessage::Sending:
        m_btnReSend->hide();
        m_ai->show();
        m_ai->startAnimation();
        break;
    case AppMessage::Sent:
        m_btnReSend->hide();
        m_ai->stopAnimation();
        m_ai->hide();
        break;
    default:
        // Failed, and any state a store can still hold for a message that never got through
        // (-1 from a sign-in that found it sending): a reused cell must not keep its spinner.
        m_btnReSend->show();
        m_ai->stopAnimation();
        m_ai->hide();
        break;
    }
}

void ChatBaseCell::loadUserInfo(const QString& account)
{
    // One request per unknown sender at a time: while it is out, every cell showing one of his
    // messages waits for that answer instead of asking again on each configure.
    static QHash<QString, QList<QPointer<ChatBaseCell>>> waiting;
    // Senders an answer already came for, in the store they were asked for: one the answer did
    // not bring stays as his messages show him instead of being asked for on every scroll. A
    // failed request tells nothing about him, so he may be asked for again.
    static QSet<QString> answered;
    static quint64 answeredStore = 0;
    // The static tables are shared by all cells. A request already under way is looked for first,
    // so a cell can join it before the answered set is consulted.
    auto pending = waiting.find(account);
    if (pending != waiting.end()) {
        // A cell configured repeatedly during one request is listed once.
        if (!pending->contains(this))
            pending->append(this);
        return;
    }
    const quint64 store = DBserver::sharedInstance().currentDBTicket();
    // A different ticket means another store, where earlier answers say nothing, so its senders
    // may be asked for afresh.
    if (store != answeredStore) {
        answered.clear();
        answeredStore = store;
    }
    if (answered.contains(account))
        return;
    // Registered before the request goes out, so that even an immediate answer finds this cell in
    // the list.
    waiting.insert(account, {QPointer<ChatBaseCell>(this)});
    // The callback captures no cell, only the account and the ticket. Cells are reached through
    // QPointer, which turns null when one is deleted before the answer comes.
    XMPPManager::sharedInstance().getUserProfile({account}, [account, store](bool ok) {
        // An answer to a request made for an earlier store is not recorded once a later call has
        // moved answeredStore on.
        if (ok && store == answeredStore)
            answered.insert(account);
        // The entry is removed before the cells are told and also after a failure; otherwise later
        // cells would join a request that has already ended.
        const QList<QPointer<ChatBaseCell>> cells = waiting.take(account);
        for (const QPointer<ChatBaseCell>& cell : cells) {
            if (cell)
                cell->showLoadedSender();
        }
    });
}

void ChatBaseCell::showLoadedSender()
{
    // The message shown now, which may not be the one the request was made for.
    if (!m_message)
        return;
    // Looked up by the current message's sender. If the cell waited for A but was reused for B, it
    // shows B's profile when the directory has it and otherwise stays unchanged.
    const AppUserPtr sender =
        NBCacheManager::sharedInstance().userInfoDic().value(m_message->subUser);
    if (!sender)
        return;
    m_message->setSuberUserInfo(sender);
    m_nameLabel->setText(sender->nickName);
    m_userHead->loadImage(sender->portrait, QImage(), m_userHead->tag());
}

void ChatBaseCell::setBubbleWidth(double width)
{
    m_bubbleWidth = width;
    layoutCell();
}

void ChatBaseCell::setMsgViewHeight(int height)
{
    // Laid out at once, like setBubbleWidth, so a subclass may set width and height in either
    // order.
    m_msgViewHeight = height;
    layoutCell();
}

void ChatBaseCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCell();
}

void ChatBaseCell::layoutCell()
{
    // Example with a cell 500 wide and a bubble of 280: another's avatar is at 10 and his bubble
    // at 54. An own avatar is at 500 - 10 - 34 = 456 and its bubble at 456 - 10 - 280 = 166, so
    // the bubble keeps its avatar side when the cell is resized.
    const int w = width();
    m_timeView->setGeometry(0, 0, w, m_timeHeight);
    m_timeLabel->setGeometry(0, 2, w, std::max(0, m_timeHeight - 2));
    m_msgView->setGeometry(0, m_timeHeight, w, m_msgViewHeight);

    const int avatarX = m_bMe ? w - kSide - kAvatarSide : kSide;
    m_userHead->setGeometry(avatarX, 0, kAvatarSide, kAvatarSide);
    const int nameX = m_bMe ? avatarX + kAvatarSide - kNameGap - kNameWidth : avatarX + kNameGap;
    m_nameLabel->setGeometry(nameX, 0, kNameWidth, m_nameHeight);

    const int bubbleW = int(std::lround(m_bubbleWidth));
    const int bubbleTop = m_nameHeight + 5;
    // Leaves 15 free under the bubble. A height of 165 with a nickname gives top 23 and height
    // 127; a message area too small for the margins gives 0 instead of a negative height.
    const int bubbleH = std::max(0, m_msgViewHeight - 15 - bubbleTop);
    const int bubbleX = m_bMe ? avatarX - kSide - bubbleW : avatarX + kAvatarSide + kSide;
    m_bubbleBg->setGeometry(bubbleX, bubbleTop, bubbleW, bubbleH);

    // The resend button and the spinner are centred on the bubble's height, not on the row's, so
    // the time bar and nickname do not push them off centre.
    const int centreY = bubbleTop + bubbleH / 2;
    const int resendX = m_bMe ? bubbleX - 5 - kResendSide : bubbleX + bubbleW - 5;
    m_btnReSend->setGeometry(resendX, centreY - kResendSide / 2, kResendSide, kResendSide);
    const int spinnerX = m_bMe ? bubbleX - kSide - kSpinnerSide : bubbleX + bubbleW + kSide;
    m_ai->setGeometry(spinnerX, centreY - kSpinnerSide / 2, kSpinnerSide, kSpinnerSide);
    // Must come last, since subclasses read the bubble's geometry set above.
    layoutContent();
}

void ChatBaseCell::setBubblePicture(const QString& ownName, const QString& othersName)
{
    m_bubbleBg->setBubbleImage(namedPixmap(m_bMe ? ownName : othersName));
}

QMenu* ChatBaseCell::myMenu()
{
    // Made on first use and kept. The menu is a child of the cell, and its actions read the row
    // tag when chosen, so it stays right after the cell is reused.
    if (!m_myMenu) {
        m_myMenu = new QMenu(this);
        m_myMenu->addAction(QStringLiteral("重新发送"), this, [this] { menuResendMsg(); });
        m_myMenu->addAction(QStringLiteral("删除"), this, [this] { menuDeletMsg(); });
    }
    return m_myMenu;
}

void ChatBaseCell::btnReSend(AppButton* sender)
{
    TLOG_DEBUG(QStringLiteral("reSendBtn"));
    // A call without a sender opens the menu at the cell's own resend button. The menu appears 10
    // inside the button's bottom right corner, and popup returns without waiting for a choice.
    QWidget* anchor = sender ? static_cast<QWidget*>(sender) : m_btnReSend;
    myMenu()->popup(anchor->mapToGlobal(QPoint(anchor->width() - 10, anchor->height() - 10)));
}

void ChatBaseCell::menuResendMsg()
{
    TLOG_DEBUG(QStringLiteral("click reSend"));
    // Only the row is reported, and without a delegate the choice has no effect.
    if (m_delegate)
        m_delegate->didClickReSendBtn(m_cellTag);
}

void ChatBaseCell::menuDeletMsg()
{
    TLOG_DEBUG(QStringLiteral("menuDeletMsg"));
    if (m_delegate)
        m_delegate->didClickDeleteBtn(m_cellTag);
}

void ChatBaseCell::clickUserHead()
{
    TLOG_INFO(QStringLiteral("click User head"));
    if (m_delegate)
        m_delegate->msgCellClickUserHead(m_cellTag);
}
