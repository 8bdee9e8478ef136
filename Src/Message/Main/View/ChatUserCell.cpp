/*
 * Builds and fills one conversation row. The constructor makes the controls from layout strings
 * and picks them by index; showUserData() then sets avatar, texts, marks and badge for an item and
 * ends in layoutControls(), which places everything and writes the message line through
 * showLine(). A resize repeats only that last part, from the state showUserData() left in the
 * members. Rows are reused, so showUserData() has to reset whatever an earlier conversation may
 * have changed, and setCellTag() should come before it because the avatar loads take that tag.
 */
#include "Message/Main/View/ChatUserCell.h"
#include "Message/Main/View/BundleImageCache.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/LayoutItem.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppLineView.h"
#include "Base/Views/LayoutItemBuilder.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/View/ChatUserCellDelegate.h"
#include "Platform/Log.h"
#include "Search/SearchCell.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

// Outside every namespace, as the registration macro requires. The badge images are the side
// bar's.
static void initBadgeResources()
{
    Q_INIT_RESOURCE(frame);
}

namespace {

const QString kConference = QStringLiteral("@conference.q");

QString number(double value)
{
    // Fixed notation without decimals, so 155.0 becomes "155" in the layout strings.
    return QString::number(value, 'f', 0);
}

// 0 gives the female picture, 1 the male one, any other value the neutral one.
QImage placeholderForSex(int sex)
{
    if (sex == 0)
        return BundleImageCache::image(QStringLiteral("默认女头像"));
    if (sex == 1)
        return BundleImageCache::image(QStringLiteral("默认男头像"));
    return BundleImageCache::image(QStringLiteral("默认头像"));
}

// The row's tag of a group avatar: the number before "@conference.q", 0 without one.
qint64 groupTag(const QString& jid)
{
    const qsizetype at = jid.indexOf(kConference);
    return at <= 0 ? 0 : jid.left(at).toLongLong();
}

} // namespace

ChatUserCell::ChatUserCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    // The comma expression runs the registration once, when the first row is built.
    static const bool registered = (initBadgeResources(), true);
    (void)registered;
    setGeometry(frame);
    setAttribute(Qt::WA_Hover);
    const double W = frame.width();
    const double H = frame.height() > 0 ? frame.height() : kHeight;
    // The order is fixed, because the members below are taken by index. Heights count up from the
    // lower edge: in a row of 60 the name starts at 30 and the message at 5.
    const QStringList items = {
        QStringLiteral("img;5;7;46;46;默认头像"),
        QStringLiteral("label;65;%1;%2;20;;default;12;72,72,72,1;left")
            .arg(number(H - 30), number(W - 125)),
        QStringLiteral("label;65;%1;%2;20;;default;12;180,180,180,1;left")
            .arg(number(H - 55), number(W - 95)),
        QStringLiteral("img;%1;%2;25;19;3位数").arg(number(W - 45), number(H - 50)),
        QStringLiteral("label;%1;%2;25;18;0;bold;13;255,255,255,1;mid")
            .arg(number(W - 45), number(H - 50)),
        QStringLiteral("label;%1;%2;70;20;;default;10;179,163,158,1;right")
            .arg(number(W - 80), number(H - 30)),
        QStringLiteral("img;65;10;15;15;重发"),
        QStringLiteral("btnImg;1;%1;15;15;btnClose:;1;消息列表删除按键;消息列表删除按键鼠标移入;"
                       "消息列表删除按键点击")
            .arg(number(H - 16)),
        QStringLiteral("img;38;6;15;15;关闭消息提醒"),
    };
    // The name must match the one in the close button's item, colon included.
    setAction(QStringLiteral("btnClose:"), [this](AppButton*) { btnClose(); });
    LayoutItemBuilder::createControls(this, listControls, items, this);
    // headView stays null on this path, and layoutControls() and showUserData() return at once
    // when it is.
    if (listControls.size() != items.size()) {
        TLOG_ERROR(QStringLiteral("conversation row: a layout item made no control"));
        return;
    }
    headView = qobject_cast<AppImageView*>(listControls.at(0));
    nameLabel = qobject_cast<AppLabel*>(listControls.at(1));
    msgLabel = qobject_cast<AppLabel*>(listControls.at(2));
    bageView = qobject_cast<AppImageView*>(listControls.at(3));
    bageNum = qobject_cast<AppLabel*>(listControls.at(4));
    timeLable = qobject_cast<AppLabel*>(listControls.at(5));
    unSendView = qobject_cast<AppImageView*>(listControls.at(6));
    closeBtn = qobject_cast<AppButton*>(listControls.at(7));
    noticeImg = qobject_cast<AppImageView*>(listControls.at(8));

    headView->setCornerRadius(5, 0);
    for (AppLabel* label : {nameLabel, msgLabel, timeLable}) {
        // One line each: a long name or message is cut at the label's edge.
        label->setWrapsByCharacter(false);
        label->setWordWrap(false);
    }
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    msgLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // showLine() hands this label HTML, which carries the coloured runs.
    msgLabel->setTextFormat(Qt::RichText);
    timeLable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Inside a table the inherited roles are the list's (text on base): the labels keep the
    // colour their items give.
    for (AppLabel* label : {nameLabel, msgLabel, timeLable, bageNum})
        label->setForegroundRole(QPalette::WindowText);
    bageNum->setWrapsByCharacter(false);
    bageNum->setAlignment(Qt::AlignCenter);
    bageView->hide();
    bageNum->hide();
    unSendView->hide();
    noticeImg->hide();
    // Pointer movement changes only the opacity. Visibility is separate, so a row that hides the
    // button keeps it hidden under the pointer.
    closeBtn->setAlphaValue(0);

    statusImg = new AppImageView(this);
    statusImg->hide();
    m_line = new AppLineView(this);
    m_line->show();
    // The presence mark lies over the avatar's corner, the close button over both.
    statusImg->raise();
    noticeImg->raise();
    closeBtn->raise();
    layoutControls();
}

// Turns a frame measured from the lower left into widget coordinates: in a row of 60, a y of 30
// with a height of 20 lands 10 below the top.
void ChatUserCell::place(QWidget* control, const QRectF& frame)
{
    control->setGeometry(LayoutItem::toTopLeft(frame, height()).toRect());
}

void ChatUserCell::layoutControls()
{
    if (!headView)
        return;
    const double W = width();
    const double H = height();
    place(headView, {5, 7, 46, 46});
    place(statusImg, {41, 7, 12, 12});
    place(nameLabel, {65, H - 30, W - 125, 20});
    QRectF badge(W - 45, H - 50, 25, 19);
    if (m_bageDigits > 0) {
        // The widest badge starts 5 further left than the others. Its size follows the picture, so
        // showUserData() must have stored m_bageImageSize first.
        const double x = m_bageDigits == 3 ? W - 42 : W - 37;
        badge = QRectF(x, H - 50, m_bageImageSize.width() + 10, m_bageImageSize.height());
    }
    // The failed mark moves the start by 20 and takes 20 off the width, so the line ends at W - 30
    // either way.
    const double msgX = m_failedMark ? 85 : 65;
    double msgWidth = m_failedMark ? W - 115 : W - 95;
    // The badge's picture is drawn 5 in from its frame: a long last message stops short of it.
    if (m_bageDigits > 0)
        msgWidth = std::min(msgWidth, badge.x() + 5 - 4 - msgX);
    // A very narrow row would give a negative width, hence the floor of 0.
    place(msgLabel, {msgX, H - 55, std::max(msgWidth, 0.0), 20});
    // Has to follow the placing of msgLabel, whose new width decides where the text is cut.
    showLine();
    place(bageView, badge);
    place(bageNum, badge);
    place(timeLable, {W - 80, H - 30, 70, 20});
    place(unSendView, {65, 10, 15, 15});
    place(closeBtn, {1, H - 16, 15, 15});
    place(noticeImg, {38, 6, 15, 15});
    place(m_line, {0, 0, W, 2});
}

void ChatUserCell::showLine()
{
    // One line: the preview's own line breaks become spaces.
    AttributedString line = m_lastLine;
    line.string.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics(msgLabel->font());
    const QString elided = metrics.elidedText(line.string, Qt::ElideRight, msgLabel->width());
    // When nothing fits and the result is empty, the full line is kept.
    if (elided != line.string && !elided.isEmpty()) {
        // The last character of the elided text is the ellipsis, so one less comes from the
        // original. Runs are cut to match: with 6 kept, a run at 5 of length 4 shrinks to 1, and a
        // run at 8 shrinks to 0.
        const qsizetype kept = elided.size() - 1;
        line.string = line.string.left(kept) + QChar(0x2026);
        for (AttributedString::Run& run : line.runs)
            run.length = std::clamp<qsizetype>(kept - run.location, 0, run.length);
    }
    msgLabel->setText(SearchCell::htmlOf(line));
}

void ChatUserCell::resizeEvent(QResizeEvent*)
{
    layoutControls();
}

void ChatUserCell::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

void ChatUserCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor);
}

void ChatUserCell::setHeadAlpha(double alpha)
{
    m_headAlpha = alpha;
    // Drawn by the avatar itself: an opacity effect would render it offscreen on every paint.
    headView->setAlphaValue(alpha);
}

// An empty name hides the mark and drops its picture.
void ChatUserCell::showStatus(const QString& imageName)
{
    m_statusImageName = imageName;
    statusImg->setVisible(!imageName.isEmpty());
    statusImg->setImage(imageName.isEmpty() ? QImage() : BundleImageCache::image(imageName));
}

void ChatUserCell::showUserData(const std::shared_ptr<NBSessionItem>& item)
{
    // A missing item leaves the row as it was.
    if (!item || !headView)
        return;
    const AppUserPtr peer = item->toUser();
    noticeImg->hide();
    headView->setTag(m_cellTag);
    closeBtn->setAlphaValue(0);
    nameLabel->setText(peer ? peer->nickName : QString());
    // Undoes the hide() that a notice or service conversation may have left on a reused row.
    closeBtn->show();
    // Every kind sets the avatar's opacity and the presence mark: a reused row keeps none of
    // its last conversation's.
    setHeadAlpha(1);
    showStatus(QString());

    // Without a peer the kind is -1 and falls to the default branch, so the cases that read peer
    // have one.
    const int kind = peer ? peer->infoType : -1;
    switch (kind) {
    case 0:
        headView->loadImage(peer->portrait, placeholderForSex(peer->sex), m_cellTag);
        // This user type gets its own mark at full opacity, without asking whether the person is
        // online.
        if (peer->userType == 1) {
            showStatus(QStringLiteral("[手表]"));
        } else if (peer->isOnline()) {
            showStatus(peer->statusText());
        } else {
            setHeadAlpha(0.4);
        }
        break;
    case 1: {
        // Groups use their own number as the avatar's tag instead of the row's, both on the view
        // and for the load.
        const qint64 tag = groupTag(peer->Jid);
        headView->setTag(tag);
        const AppGroupPtr group = DBserver::sharedInstance().loadGroupInfo(peer->Jid);
        // A group without a stored record still gets a picture here and the general title below.
        if (!group) {
            headView->setImage(BundleImageCache::image(QStringLiteral("默认讨论组头像")));
        } else {
            if (!group->isMsgNoticed)
                noticeImg->show();
            const QString placeholder = group->type == 1 ? QStringLiteral("默认部门群头像")
                                                         : QStringLiteral("默认讨论组头像");
            headView->loadImage(group->gPortrait, BundleImageCache::image(placeholder), tag);
        }
        const QString name = group ? group->gName : QString();
        nameLabel->setText(name.isEmpty() ? QStringLiteral("讨论组") : name);
        break;
    }
    case 2:
    case 3:
    case 4: {
        // Fixed tags for the three built-in conversations, again used for view and load alike. A
        // portrait of the peer's own takes precedence over the bundled picture.
        const qint64 tag = kind == 2 ? 20000 : kind == 3 ? 20001 : 20002;
        const QString image = kind == 2   ? QStringLiteral("通知图标")
                              : kind == 3 ? QStringLiteral("服务中心")
                                          : QStringLiteral("Tessel小助手");
        headView->setTag(tag);
        if (peer->portrait.isEmpty())
            headView->setImage(BundleImageCache::image(image));
        else
            headView->loadImage(peer->portrait, BundleImageCache::image(image), tag);
        // Kinds 2 and 3 offer no close button; kind 4 does.
        if (kind != 4)
            closeBtn->hide();
        break;
    }
    case 5:
        headView->loadImage(peer->portrait, BundleImageCache::image(QStringLiteral("默认头像")),
                            m_cellTag);
        break;
    default:
        headView->setImage(BundleImageCache::image(QStringLiteral("默认头像")));
        break;
    }

    if (!item->draft.isEmpty()) {
        m_lastLine = AttributedString(QStringLiteral("[草稿]%1").arg(item->draft));
        // The run covers the four characters of the "[草稿]" prefix, so only the prefix is red and
        // the draft itself keeps the label's colour.
        m_lastLine.runs.append({0, 4, QColor(255, 0, 0).rgba()});
    } else {
        m_lastLine = item->content();
    }

    const AppMessagePtr last = item->message();
    // Taken from the last message even while a draft is shown in its place.
    m_failedMark = last && last->sndState == AppMessage::Failed;
    unSendView->setVisible(m_failedMark);

    // A negative count is raised to 0, since converting it to unsigned would give a huge number. 3
    // unread messages and 2 files make a badge of 5.
    const qint64 files = std::max(0, DBserver::sharedInstance().getFileNumberWithId(item->jId));
    const quint64 unread = item->unReadNum + quint64(files);
    if (unread < 1) {
        m_bageDigits = 0;
        m_bageImageName.clear();
        bageView->hide();
        bageNum->hide();
    } else {
        // 7 gives class 1, 42 gives class 2, and 100 or more gives class 3 with the text "99+".
        // The class also names the picture.
        m_bageDigits = unread < 10 ? 1 : unread < 100 ? 2 : 3;
        m_bageImageName = QStringLiteral("%1位数").arg(m_bageDigits);
        const QImage image = BundleImageCache::image(m_bageImageName);
        m_bageImageSize = image.size();
        bageView->setImage(image);
        bageNum->setText(unread < 100 ? QString::number(unread) : QStringLiteral("99+"));
        bageView->show();
        bageNum->show();
        // Number and picture share one frame, so the number has to lie on top.
        bageNum->raise();
    }

    timeLable->setText(item->msgTimeStr());
    setBackgroundColor(item->weight != 0 ? QColor(240, 240, 240) : QColor(Qt::transparent));
    // Comes last because it reads the failed mark, the badge's class and size and the message line
    // set above; the message text reaches its label only through this call.
    layoutControls();
}

void ChatUserCell::mouseEntered()
{
    closeBtn->setAlphaValue(1);
}

void ChatUserCell::mouseExited()
{
    closeBtn->setAlphaValue(0);
}

// Entering shows the close button only in the active window, while leaving hides it in any case.
void ChatUserCell::enterEvent(QEnterEvent*)
{
    if (isActiveWindow())
        mouseEntered();
}

void ChatUserCell::leaveEvent(QEvent*)
{
    mouseExited();
}

void ChatUserCell::btnClose()
{
    TLOG_DEBUG(QStringLiteral("click close btn"));
    if (!m_delegate)
        return;
    closeBtn->setUpOriginImage();
    // The list learns the row by this tag alone, so it must be current when the button is clicked.
    m_delegate->didClickBtnClose(m_cellTag);
}
