/*
 * Lays out one result row and refills it for whichever record it is given. The constructor builds
 * an avatar, two text labels and a centred caption once, and the show methods reuse them. Each
 * show method starts with resetRow() to wipe the previous record, then either turns the row into a
 * caption through showMore() or positions the controls, loads the avatar and fills the labels.
 * Frames go through place(), which remembers them bottom-based so that resizeEvent() can convert
 * them again for a new height. Search hits arrive as coloured ranges and become rich text in
 * htmlOf().
 */
#include "Search/SearchCell.h"

#include "Search/SearchResources.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppPhoneUser.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/MsgUserUnionObject.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/LayoutItem.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppLineView.h"
#include "Base/Views/LayoutItemBuilder.h"
#include "Platform/Log.h"

#include <QtGui/QColor>

// The geometry is set before anything is placed because place() converts frames with the current
// height(). The order of `items` is a contract: the four pointers are picked from listControls by
// index, and checkMoreLabel is used without a null check.
SearchCell::SearchCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    SearchResources::init();
    setGeometry(frame);
    const double width = frame.width();
    const QStringList items = {
        QStringLiteral("img;15;3;42;42;默认头像"),
        QStringLiteral("label;60;12;160;20;;default;12;72,72,72,1;left"),
        QStringLiteral("label;68;32;%1;20;;default;12;179,163,158,1;left").arg(width - 65),
        QStringLiteral("label;0;10;%1;20;;default;17;72,184,170,1;mid").arg(width),
    };
    LayoutItemBuilder::createControls(this, listControls, items, nullptr);
    headView = qobject_cast<AppImageView*>(listControls.value(0));
    nameLabel = qobject_cast<AppLabel*>(listControls.value(1));
    msgLabel = qobject_cast<AppLabel*>(listControls.value(2));
    checkMoreLabel = qobject_cast<AppLabel*>(listControls.value(3));
    // Records the parsed frames so that resizeEvent() also covers controls no show method has
    // placed yet. A later place() replaces the entry.
    for (int i = 0; i < listControls.size() && i < items.size(); ++i) {
        if (const std::optional<LayoutItem> item = LayoutItem::parse(items.at(i)))
            m_frames.insert(listControls.at(i), item->frame());
    }
    for (AppLabel* label : {nameLabel, msgLabel}) {
        // Highlighted names are rich text on one line.
        label->setWrapsByCharacter(false);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    QFont moreFont = checkMoreLabel->font();
    moreFont.setFamily(QString());
    moreFont.setPixelSize(14);
    checkMoreLabel->setFont(moreFont);
    QPalette palette = checkMoreLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(Qt::darkGray));
    checkMoreLabel->setPalette(palette);
    checkMoreLabel->setAlignment(Qt::AlignCenter);
    // Overrides the frame from the item string. The y counts from the bottom: in a row 50 high,
    // the caption's top lands at 50 - 15 - 20 = 15.
    place(checkMoreLabel, QRectF(0, 15, 250, 20));
    headView->setCornerRadius(3, 0);
    auto* line = new AppLineView(this);
    // With y 0 at the bottom, this two-pixel line runs along the lower edge of the row.
    place(line, QRectF(0, 0, width, 2));
    line->show();
}

// Walks the runs from left to right, with `at` marking the end of what has been written. Text
// between runs is copied escaped, and each run is wrapped in a coloured span. Escaping happens
// after slicing because run positions count characters of the raw string, and escaping first would
// shift them.
QString SearchCell::htmlOf(const AttributedString& text)
{
    QString html;
    qsizetype at = 0;
    const qsizetype size = text.string.size();
    // Sorts a copy, since the walk needs ascending positions and the caller's text is const.
    QList<AttributedString::Run> runs = text.runs;
    std::sort(runs.begin(), runs.end(),
              [](const auto& a, const auto& b) { return a.location < b.location; });
    for (const AttributedString::Run& run : runs) {
        // Clamping to `at` and `size` keeps out-of-range runs inside the string and stops overlaps
        // from repeating text. For "abcdef" with runs (1,3) and (2,3), the first colours "bcd" and
        // sets `at` to 4; the second shrinks from 2..5 to 4..5 and colours just "e". Since `at`
        // never passes `size`, the bounds given to std::clamp stay in order.
        const qsizetype begin = std::clamp(run.location, at, size);
        const qsizetype end = std::clamp(run.location + run.length, begin, size);
        html += text.string.mid(at, begin - at).toHtmlEscaped();
        if (end > begin) {
            const QColor colour = QColor::fromRgba(run.rgba);
            html += QStringLiteral("<span style=\"color:%1\">").arg(colour.name()) +
                    text.string.mid(begin, end - begin).toHtmlEscaped() + QStringLiteral("</span>");
        }
        at = end;
    }
    html += text.string.mid(at).toHtmlEscaped();
    return html;
}

// The format is set explicitly on both paths because the labels are reused. Without it, a plain
// name containing "<b>" could be read as markup instead of being shown as typed.
void SearchCell::setLabelText(AppLabel* label, const std::optional<AttributedString>& marked,
                              const QString& plain)
{
    if (marked) {
        label->setTextFormat(Qt::RichText);
        label->setText(htmlOf(*marked));
    } else {
        label->setTextFormat(Qt::PlainText);
        label->setText(plain);
    }
}

// Stores the bottom-based frame as well as applying it; a control moved with setGeometry() alone
// would jump back to its stored frame at the next resize.
void SearchCell::place(QWidget* control, const QRectF& frame)
{
    m_frames.insert(control, frame);
    control->setGeometry(LayoutItem::toTopLeft(frame, height()).toRect());
}

void SearchCell::resizeEvent(QResizeEvent*)
{
    for (auto it = m_frames.constBegin(); it != m_frames.constEnd(); ++it)
        it.key()->setGeometry(LayoutItem::toTopLeft(it.value(), height()).toRect());
}

// Must run before a row is filled: it removes the text, picture, format and visibility left by the
// previous record. It also passes m_tag to headView, and the same tag goes to loadImage() later,
// so setTag() has to be called before the show method.
void SearchCell::resetRow(bool showMessage)
{
    checkMoreLabel->hide();
    msgLabel->setVisible(showMessage);
    msgLabel->setTextFormat(Qt::PlainText);
    msgLabel->clear();
    headView->show();
    headView->setImage(QImage());
    headView->setImageUrl(QString());
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->clear();
    headView->setTag(m_tag);
}

// Relies on resetRow() having emptied nameLabel, which is not hidden here. Hiding msgLabel undoes
// the resetRow(true) of the two-line rows.
void SearchCell::showMore(const QString& text)
{
    checkMoreLabel->setText(text);
    checkMoreLabel->show();
    msgLabel->hide();
    headView->hide();
    TLOG_INFO(QStringLiteral("checkMoreLabel frame = (%1, %2, %3, %4)")
                  .arg(checkMoreLabel->x())
                  .arg(checkMoreLabel->y())
                  .arg(checkMoreLabel->width())
                  .arg(checkMoreLabel->height()));
}

void SearchCell::showUserData(const std::shared_ptr<AppUser>& user, bool isAdditional)
{
    resetRow(false);
    // A null user also becomes a caption row, which keeps the dereferences below valid.
    if (isAdditional || !user) {
        showMore(QStringLiteral("更多"));
        return;
    }
    place(headView, QRectF(15, 4, 42, 42));
    place(nameLabel, QRectF(60, 15, nameLabel->width(), 20));
    headView->loadImage(user->portrait, AppBundle::imageNamed(QStringLiteral("默认")), m_tag);
    setLabelText(nameLabel, user->atributeStr, user->nickName);
    TLOG_INFO(
        QStringLiteral("headView frame = (%1, %2, 42, 42)").arg(headView->x()).arg(headView->y()));
}

void SearchCell::showGroupData(const std::shared_ptr<AppGroup>& group, bool isAdditional)
{
    resetRow(false);
    if (isAdditional || !group) {
        showMore(QStringLiteral("更多"));
        return;
    }
    place(headView, QRectF(15, 4, 42, 42));
    place(nameLabel, QRectF(60, 15, nameLabel->width(), 20));
    headView->loadImage(group->gPortrait, AppBundle::imageNamed(QStringLiteral("默认头像")), m_tag);
    setLabelText(nameLabel, group->atributeStr, group->gName);
}

void SearchCell::showPhoneUserData(const std::shared_ptr<AppPhoneUser>& contact, bool isAdditional)
{
    phoneUser = contact;
    cellUser = contact;
    resetRow(true);
    if (isAdditional || !contact) {
        showMore(QStringLiteral("更多"));
        return;
    }
    place(headView, QRectF(15, 4, 42, 42));
    // Left margin 15, avatar 42 and gap 5 put the text at x = 62. Measured from the bottom, the
    // name covers 24 to 44 and the number 4 to 24, so the name sits directly above the number.
    const double x = 15 + 42 + 5;
    place(nameLabel, QRectF(x, 24, 115, 20));
    place(msgLabel, QRectF(x, 4, 115, 20));
    headView->loadImage(contact->portrait, AppBundle::imageNamed(QStringLiteral("默认男头像")),
                        m_tag);
    setLabelText(nameLabel, contact->atributeStr, contact->name);
    setLabelText(msgLabel, contact->numberAtributeStr, contact->mobilePhone);
}

// Shared by the message and notice rows, which differ in their caption and count wording. A
// missing object or a missing peer falls back to the caption row.
void SearchCell::showMessageRow(const std::shared_ptr<MsgUserUnionObject>& object,
                                bool isAdditional, const QString& moreText,
                                const QString& countFormat)
{
    resetRow(true);
    if (isAdditional || !object || !object->user) {
        showMore(moreText);
        return;
    }
    const AppUserPtr& peer = object->user;
    place(headView, QRectF(15, 7, 46, 46));
    place(nameLabel, QRectF(68, 10, nameLabel->width(), 20));
    headView->loadImage(peer->portrait, AppBundle::imageNamed(QStringLiteral("默认头像")), m_tag);
    nameLabel->setText(peer->nickName);
    // A single hit shows the marked text of the message itself, or nothing if it has no marks.
    // Otherwise the count is filled into the format, so 3 hits with "%1条相关通知" read "3条相关通知". The
    // plain format set by resetRow() still applies to that text.
    if (peer->searchMsgNum == 1 && object->message)
        setLabelText(msgLabel, object->message->atributeStr, QString());
    else
        msgLabel->setText(countFormat.arg(peer->searchMsgNum));
}

void SearchCell::showMsgData(const std::shared_ptr<MsgUserUnionObject>& object, bool isAdditional)
{
    showMessageRow(object, isAdditional, QStringLiteral("查看更多通信记录"),
                   QStringLiteral("%1条相关通信记录"));
}

void SearchCell::showRNData(const std::shared_ptr<MsgUserUnionObject>& object, bool isAdditional)
{
    showMessageRow(object, isAdditional, QStringLiteral("查看更多通知"),
                   QStringLiteral("%1条相关通知"));
}
