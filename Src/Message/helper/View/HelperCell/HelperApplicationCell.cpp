/*
 * Shows a relayed request in a bubble and lets the user accept or refuse it. configWithModel()
 * fills the cell from the record and picks buttons or result text by its state; a button press
 * goes through answer(), which sends the call for the request's type and refreshes the cell when
 * the reply is in. Cells are reused for other rows, so answersInFlight() tracks records, not
 * cells, and late callbacks check that the cell still exists and shows the same record. A
 * successful answer is put into the record and queued for the database.
 */
#include "HelperApplicationCell.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/View/cell/MsgCell/BubbleImageView.h"
#include "Message/Main/View/cell/MsgCell/BubbleSize.h"
#include "Message/Main/View/cell/MsgCell/CardCellParts.h"
#include "Message/Main/ViewModel/NBChatViewBaseModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

namespace {

// Requests whose answer is on its way, by record: a cell showing one offers no buttons, so a
// request is answered once however often its row is reused meanwhile.
QSet<const NBInteractionMsg*>& answersInFlight()
{
    // The raw pointers serve only as keys. The handler in answer() holds a shared_ptr to the
    // record until it has removed the entry, so the address cannot pass to another record
    // meanwhile.
    static QSet<const NBInteractionMsg*> running;
    return running;
}

bool fromLittleHelper(const NBInteractionMsg& request)
{
    return LittleHelperAddress::isHelper(request.fromUser);
}

QString kindName(quint64 type)
{
    // Used for the log lines of requests other than custom-group ones; answer() lets only two such
    // types through, so what is not an organisation application is a friend request.
    return type == NBInteractionMsg::OrgApplication ? QStringLiteral("组织申请")
                                                    : QStringLiteral("好友申请");
}

} // namespace

HelperApplicationCell::HelperApplicationCell(const QRect& frame, const QString& identifier,
                                             QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边工作圈、富文本、文件、好友申请等"),
                     QStringLiteral("左边工作圈、富文本、文件、好友申请等"));
    // The views get no geometry here; layoutContent() places them once the bubble's size is known.
    m_applyHeadImage = new AppImageView(msgView());
    m_applyHeadImage->setCornerRadius(4, 0);
    m_applyNameLabel = CardCellParts::label(msgView(), 12);
    m_applyPhoneLabel = CardCellParts::label(msgView(), 11, QColor(109, 109, 109));
    m_applyDetailLabel = CardCellParts::label(msgView(), 12);
    m_lineView = new AppView(msgView());
    m_lineView->setCanDrag(false);
    m_lineView->setBackgroundColor(QColor(229, 228, 229));

    m_agreeButton = new AppButton(msgView());
    m_agreeButton->setBordered(false);
    m_agreeButton->setImage(namedPixmap(QStringLiteral("申请加入（普通状态）")));
    m_agreeButton->setAlternateImage(namedPixmap(QStringLiteral("申请加入（点击）")));
    m_agreeButton->setText(QStringLiteral("通过"));
    m_agreeButton->setFont(TextMeasure::systemFont(12));
    QPalette white = m_agreeButton->palette();
    white.setColor(QPalette::ButtonText, Qt::white);
    m_agreeButton->setPalette(white);
    m_agreeButton->addTarget([this](AppButton* sender) { agreeBtnDown(sender); });

    // The refusal's thin grey frame, drawn behind the borderless button.
    m_refuseFrame = new AppView(msgView());
    m_refuseFrame->setCanDrag(false);
    m_refuseFrame->setCornerRadius(3, 1, QColor(183, 183, 183));
    m_refuseButton = new AppButton(msgView());
    m_refuseButton->setBordered(false);
    m_refuseButton->setText(QStringLiteral("拒绝"));
    m_refuseButton->setFont(TextMeasure::systemFont(12));
    m_refuseButton->addTarget([this](AppButton* sender) { refuseBtnDown(sender); });

    m_resultLabel = CardCellParts::label(msgView(), 12);
    m_resultLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_resultLabel->hide();
}

HelperApplicationCell* HelperApplicationCell::cellWithFrame(const QRect& frame,
                                                            TableView* tableView,
                                                            const QString& identifier,
                                                            QObject* owner)
{
    // The frame is used only for a new cell; it is not passed on when one is reused.
    if (auto* cell = reusedCell<HelperApplicationCell>(tableView, identifier, owner))
        return cell;
    return new HelperApplicationCell(frame, identifier);
}

QSizeF HelperApplicationCell::sizeWithContentText(const AppMessagePtr& message)
{
    // The width is fixed and the height follows the name: if getNameHeightMsg() gives 20, the
    // bubble is 260 by 135.
    return BubbleSize::cached(
        message, [&message] { return QSizeF(kBubbleWidth, getNameHeightMsg(message) + 115); });
}

void HelperApplicationCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    m_interactionMsg = std::dynamic_pointer_cast<NBInteractionMsg>(message);
    if (message)
        setMsgViewHeight(int(message->cellHeight));
    setBubbleWidth(sizeWithContentText(message).width());
    // A message that is not an interaction request is drawn from a blank record, so the labels are
    // overwritten and no text of the row shown before stays.
    const NBInteractionMsg empty;
    const NBInteractionMsg& request = m_interactionMsg ? *m_interactionMsg : empty;
    showAvatar();
    m_applyNameLabel->setText(request.name);
    m_applyPhoneLabel->setText(request.phoneNumber);
    m_applyDetailLabel->setText(request.groupAppliContent);
    if (m_interactionMsg && answersInFlight().contains(m_interactionMsg.get())) {
        // Its answer is on the way: nothing to press until it is in.
        setButtonsShown(false);
        m_resultLabel->hide();
    } else {
        refrenshApplicationCell(qint64(request.statusType));
    }
    // The in-flight branch does not pass through refrenshApplicationCell() and its layout, so it
    // needs this one.
    layoutContent();
}

// Sets a picture at once, the request's own avatar or a default chosen by sex. For a custom-group
// request with a usable profile ID, the cached user's portrait then replaces it, and the profile
// is fetched first if the cache lacks that user.
void HelperApplicationCell::showAvatar()
{
    const std::shared_ptr<NBInteractionMsg> request = m_interactionMsg;
    const qint64 tag = request ? request->msgId.load() : 0;
    if (!request || request->avatar.isEmpty()) {
        // Without a request, -1 matches neither sex and leads to the plain default.
        const qint64 sex = request ? request->sexType : -1;
        // Any sex but male or female shows the plain default, never the last row's picture.
        const QString name = sex == 1   ? QStringLiteral("默认男头像")
                             : sex == 0 ? QStringLiteral("默认女头像")
                                        : QStringLiteral("默认头像");
        m_applyHeadImage->loadImage(QString(), AppBundle::imageNamed(name), tag);
    } else {
        m_applyHeadImage->loadImage(request->avatar, QImage(), tag);
    }
    if (!request || request->type != NBInteractionMsg::CustomGroup ||
        AppCenter::convertNull(request->profileId))
        return;
    const QString profileId = request->profileId;
    if (const AppUserPtr user = NBCacheManager::sharedInstance().userInfoDic().value(profileId)) {
        m_applyHeadImage->loadImage(user->portrait,
                                    AppBundle::imageNamed(QStringLiteral("默认头像")), tag);
        return;
    }
    // The fetch may outlast the cell: the QPointer turns null when the cell is destroyed, while
    // the captured shared_ptr keeps the request alive. The callback is given a global queue, so it
    // moves to the main queue before it touches the cell.
    QPointer<HelperApplicationCell> cell(this);
    XMPPManager::sharedInstance().getUserProfile(
        {profileId}, DispatchQueue::global(), [cell, request](bool ok) {
            if (!ok)
                return;
            DispatchQueue::main().async([cell, request] {
                // Only while the cell still shows that request.
                if (!cell || cell->m_interactionMsg != request)
                    return;
                // The callback carries only a success flag, so the user is looked up in the cache
                // again; if still missing, the first picture stays.
                const AppUserPtr user =
                    NBCacheManager::sharedInstance().userInfoDic().value(request->profileId);
                if (user)
                    cell->m_applyHeadImage->loadImage(
                        user->portrait, AppBundle::imageNamed(QStringLiteral("默认头像")),
                        request->msgId.load());
            });
        });
}

void HelperApplicationCell::setButtonsShown(bool shown)
{
    m_agreeButton->setVisible(shown);
    m_refuseButton->setVisible(shown);
    m_refuseFrame->setVisible(shown);
}

// Settled states hide the buttons and show a text: fixed words for accepted and refused, and for a
// failure the text the record carries, or nothing without a record.
void HelperApplicationCell::refrenshApplicationCell(qint64 state)
{
    switch (state) {
    case NBInteractionMsg::Accepted:
    case NBInteractionMsg::Refused:
    case NBInteractionMsg::Failed:
        setButtonsShown(false);
        m_resultLabel->setText(state == NBInteractionMsg::Accepted  ? QStringLiteral("已通过")
                               : state == NBInteractionMsg::Refused ? QStringLiteral("已拒绝")
                               : m_interactionMsg ? m_interactionMsg->groupAppliFailContent
                                                  : QString());
        m_resultLabel->show();
        break;
    case NBInteractionMsg::Awaiting:
        setButtonsShown(true);
        m_resultLabel->hide();
        break;
    case NBInteractionMsg::Error:
        setButtonsShown(false);
        m_resultLabel->hide();
        break;
    default:
        break;
    }
    // The result label's place depends on whether the buttons are hidden, so a change of state
    // needs a new layout.
    layoutContent();
}

void HelperApplicationCell::handleFailStatus()
{
    // The request still waits for an answer: the failure is said and the buttons stay for another
    // try.
    setButtonsShown(true);
    m_resultLabel->setText(QStringLiteral("申请失败"));
    m_resultLabel->show();
    layoutContent();
}

void HelperApplicationCell::agreeBtnDown(AppButton*)
{
    TLOG_INFO(QStringLiteral("[%1][%2] 同意添加")
                  .arg(QLatin1String(metaObject()->className()))
                  .arg(__LINE__));
    answer(true);
}

void HelperApplicationCell::refuseBtnDown(AppButton*)
{
    TLOG_INFO(QStringLiteral("[%1][%2] 拒绝添加")
                  .arg(QLatin1String(metaObject()->className()))
                  .arg(__LINE__));
    answer(false);
}

// Sends the user's decision. The record is marked as in flight and the buttons are hidden before
// the request goes out, so a second press, or another cell showing the same record, cannot send it
// again; the handler clears the mark on success and on failure.
void HelperApplicationCell::answer(bool agree)
{
    const std::shared_ptr<NBInteractionMsg> request = m_interactionMsg;
    // The record's state decides, not the buttons, so a press on a request that has been settled
    // meanwhile is dropped.
    if (!request || request->statusType != NBInteractionMsg::Awaiting ||
        answersInFlight().contains(request.get()))
        return;
    // Only the little helper's requests act on the server; anyone else's names a thread of his
    // choosing.
    if (!fromLittleHelper(*request)) {
        TLOG_INFO(QStringLiteral("request not from the little helper: not answered"));
        return;
    }
    // This has to come before the insert: a type with no call to make would get no reply, and its
    // record would stay marked with its buttons hidden.
    if (request->type != NBInteractionMsg::FriendRequest &&
        request->type != NBInteractionMsg::OrgApplication &&
        request->type != NBInteractionMsg::CustomGroup)
        return;
    answersInFlight().insert(request.get());
    setButtonsShown(false);
    m_resultLabel->hide();
    QPointer<HelperApplicationCell> cell(this);
    // The handler shares ownership of the record but only watches the cell, so an answer is
    // recorded even if the cell is gone by then.
    XmppRequest::Handler done = [cell, request, agree](const XmppRequestPtr& sent, bool ok) {
        // Custom-group requests log the returned text only on success, the other types either way.
        if (request->type != NBInteractionMsg::CustomGroup || ok) {
            const QString text = sent ? AppCenter::parserHelperIQReturnText(sent->myIQ) : QString();
            TLOG_DEBUG(QStringLiteral("[HelperApplicationCell] %1").arg(text));
        }
        if (request->type != NBInteractionMsg::CustomGroup) {
            if (ok)
                TLOG_DEBUG(
                    QStringLiteral("[HelperApplicationCell] request success ! %1 请求数据成功")
                        .arg(kindName(request->type)));
            else
                TLOG_ERROR(QStringLiteral("[HelperApplicationCell] request faild ! %1 请求数据失败")
                               .arg(kindName(request->type)));
        }
        // Done before the cell is refreshed and after a failure too; a record left in the set
        // could not be answered again, as answer() and configWithModel() both check it.
        answersInFlight().remove(request.get());
        if (ok) {
            // Kept with the record and its row, so the request is not offered again after a
            // scroll or a restart.
            request->recordAnswer(agree ? NBInteractionMsg::Accepted : NBInteractionMsg::Refused);
            // The lambda's own shared_ptr keeps the record alive until the store queue gets to the
            // write.
            NBChatViewBaseModel::storeQueue().async(
                [request] { DBserver::sharedInstance().insertHelperChatMsg(request); });
        }
        // A cell reused meanwhile shows another request and is left alone.
        if (!cell || cell->m_interactionMsg != request)
            return;
        // The success path draws from the record's state, which is why recordAnswer() comes first.
        if (ok)
            cell->refrenshApplicationCell(qint64(request->statusType));
        else
            cell->handleFailStatus();
    };
    XMPPManager& manager = XMPPManager::sharedInstance();
    // Each branch moves the handler into exactly one call.
    switch (request->type) {
    case NBInteractionMsg::FriendRequest:
        if (agree)
            manager.acceptFriendInvite(request->thread, std::move(done));
        else
            manager.rejectFriendInvite(request->thread, std::move(done));
        break;
    case NBInteractionMsg::OrgApplication:
        if (agree)
            manager.acceptGroupInvite(request->thread, std::move(done));
        else
            manager.rejectGroupInvite(request->thread, std::move(done));
        break;
    // Only custom-group requests get here, since the type check above returned for the rest.
    default:
        manager.joinCustomGroupInviteWithJid(
            request->jidStr, request->roomjidStr, request->invitejid, request->managerStr,
            request->thread, agree ? QStringLiteral("accept") : QStringLiteral("reject"),
            std::move(done));
        break;
    }
}

// Places the views from the bubble's rectangle: avatar and texts hang from its top, rule and
// buttons from its bottom, so extra height falls between the two groups.
void HelperApplicationCell::layoutContent()
{
    // The result label is the last view the constructor makes, so once it exists the others do
    // too; a layout asked for earlier is skipped.
    if (!m_resultLabel)
        return;
    const QRect bubble = bubbleBg()->geometry();
    const int left = bubble.x();
    const int right = bubble.x() + bubble.width();
    const int top = bubble.y();
    m_applyHeadImage->setGeometry(left + 15, top + 10, 32, 32);
    // With a 260-wide bubble at x 100, the avatar spans 115 to 147 and the texts start at 152;
    // they end 10 short of the bubble's right edge, at 350, and are 198 wide.
    const int textLeft = left + 15 + 32 + 5;
    m_applyNameLabel->setGeometry(textLeft, top + 10, std::max(0, right - 10 - textLeft), 17);
    m_applyPhoneLabel->setGeometry(textLeft, top + 10 + 17 + 1, std::max(0, right - 10 - textLeft),
                                   15);
    m_applyDetailLabel->setGeometry(left + 12, top + 10 + 32 + 5,
                                    std::max(0, right - 10 - left - 12), 20);
    // A bubble 135 high at y 0 has the rule at 99 and the buttons from 105 to 129.
    const int lineTop = top + bubble.height() - 35 - 1;
    m_lineView->setGeometry(left + 15, lineTop, std::max(0, right - 10 - left - 15), 1);
    m_agreeButton->setGeometry(left + 138, lineTop + 1 + 5, 48, 24);
    // This button spans 200 to 248 from the bubble's left edge, so the fixed offsets rely on the
    // 260 width.
    m_refuseButton->setGeometry(left + 138 + 48 + 14, lineTop + 1 + 5, 48, 24);
    m_refuseFrame->setGeometry(m_refuseButton->geometry());
    // isHidden() reads the button's own state; isVisible() would also be false while a parent is
    // not on screen yet. The narrow label ends at 133, 5 before the agree button.
    if (!m_agreeButton->isHidden())
        // Beside the buttons: a failure said while they are offered again.
        m_resultLabel->setGeometry(left + 5, lineTop + 1 + 8, 138 - 5 - 5, 24);
    else
        m_resultLabel->setGeometry(left + 5, lineTop + 1 + 8, std::max(0, bubble.width() - 10), 24);
}
