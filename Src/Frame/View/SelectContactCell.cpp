/*
 * Draws one pickable row for a user or a group and turns a left click into a pick or a cancel.
 * Both show methods end in showRecord, which clears what a reused row showed before, then fills it
 * from the record or makes it the more row. A click goes through selectUser, which tells the
 * delegate and keeps the check mark in step. The tag has to be set before showing, because the
 * avatar load takes it along.
 */
#include "Frame/View/SelectContactCell.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLineView.h"
#include "Contact/CellControls.h"
#include "Platform/Widgets/TableView.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <mutex>

// Q_INIT_RESOURCE has to stand in a function outside any namespace, hence this global helper.
static void initPickerQrc()
{
    Q_INIT_RESOURCE(picker);
}

void initPickerResources()
{
    static std::once_flag once;
    std::call_once(once, initPickerQrc);
}

SelectContactCell::SelectContactCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    initPickerResources();
    setGeometry(frame);
    // The order of the specs fixes the indexes read below. A control of another type than expected
    // leaves its pointer null, hence the checks before use.
    listControls =
        CellControls::build(this, {QStringLiteral("img;12;5;25;25;默认头像"),
                                   QStringLiteral("label;42;10;160;20;;default;12;72,72,72,1;left"),
                                   QStringLiteral("img;210;8;18;18;选择")});
    headView = qobject_cast<AppImageView*>(listControls.value(0));
    nameLabel = qobject_cast<QLabel*>(listControls.value(1));
    checkImage = qobject_cast<AppImageView*>(listControls.value(2));
    checkMoreLabel = new QLabel(QStringLiteral("更多"), this);
    QFont font = checkMoreLabel->font();
    font.setPixelSize(14);
    checkMoreLabel->setFont(font);
    checkMoreLabel->setAlignment(Qt::AlignCenter);
    checkMoreLabel->setStyleSheet(
        QStringLiteral("color: rgb(85, 85, 85); background: transparent;"));
    checkMoreLabel->hide();
    if (headView)
        headView->setCornerRadius(3, 0);
    m_line = new AppLineView(this);
    // The label and the line were created after setGeometry, so they are placed here by hand; the
    // handler does not read its argument, and null will do.
    resizeEvent(nullptr);
}

void SelectContactCell::resizeEvent(QResizeEvent*)
{
    checkMoreLabel->setGeometry(0, 5, width(), std::max(0, height() - 10));
    // Keeps the mark 20 pixels from the right edge: in a row 225 wide it spans 187 to 205.
    if (checkImage)
        checkImage->setGeometry(width() - 38, 8, 18, 18);
    m_line->setGeometry(0, 33, width(), 2);
}

void SelectContactCell::reset()
{
    checkMoreLabel->hide();
    m_isAdditional = false;
    if (headView)
        headView->setImage(QImage());
    if (nameLabel)
        nameLabel->clear();
    if (checkImage)
        checkImage->show();
}

SelectContactCell* SelectContactCell::reuse(TableView* table, const QString& identifier,
                                            QObject* owner, const QRect& frame,
                                            selectContactCellDelegate* delegate)
{
    // The frame counts for a new row alone; a row found in the table keeps its geometry but gets
    // the delegate of this call.
    auto* cell = qobject_cast<SelectContactCell*>(table->makeViewWithIdentifier(identifier, owner));
    if (!cell) {
        cell = new SelectContactCell(frame);
        TableView::setIdentifier(cell, identifier);
    }
    cell->setDelegate(delegate);
    return cell;
}

// Changes the row alone. The record's own isSelected is left as it was, and the next showing takes
// the mark from there again.
void SelectContactCell::setCheck(bool checked)
{
    m_isSelected = checked;
    m_checkName = checked ? QStringLiteral("勾（选中）") : QStringLiteral("勾（为空）");
    if (checkImage)
        checkImage->setImage(CellControls::image(m_checkName));
}

void SelectContactCell::showUserData(const std::shared_ptr<AppUser>& user, bool isAdditional)
{
    showRecord(isAdditional ? nullptr : user, user ? user->portrait : QString(),
               user ? user->nickName : QString());
}

void SelectContactCell::showGroupData(const std::shared_ptr<AppGroup>& group, bool isAdditional)
{
    showRecord(isAdditional ? nullptr : group, group ? group->gPortrait : QString(),
               group ? group->gName : QString());
}

// A person and a group show alike; no record makes the "more" row.
void SelectContactCell::showRecord(const std::shared_ptr<NBUserBase>& record,
                                   const QString& portrait, const QString& name)
{
    reset();
    if (!record) {
        checkMoreLabel->show();
        m_isAdditional = true;
        if (checkImage)
            checkImage->hide();
        // With no record held, selectUser ignores clicks on the more row.
        m_chatUser.reset();
        return;
    }
    m_isSelectAble = record->isSelectAble;
    setCheck(record->isSelected);
    m_chatUser = record;
    if (headView) {
        headView->setTag(m_tag);
        headView->loadImage(portrait, CellControls::image(QStringLiteral("默认头像")), m_tag);
    }
    if (nameLabel)
        nameLabel->setText(name);
}

void SelectContactCell::selectUser()
{
    if (!m_chatUser || !m_delegate)
        return;
    std::shared_ptr<AppUser> record;
    if (const auto group = std::dynamic_pointer_cast<AppGroup>(m_chatUser))
        record = convertUserFromGroup(*group);
    else if (const auto user = std::dynamic_pointer_cast<AppUser>(m_chatUser)) {
        if (!m_isSelectAble)
            return;
        record = user;
    }
    if (!record)
        return;
    // Unchecking needs no answer from the list, so the mark goes first. Checking waits for
    // didSelectUser: on false the row stays unchecked.
    if (m_isSelected) {
        setCheck(false);
        m_delegate->cancelSelectUser(record);
    } else if (m_delegate->didSelectUser(record)) {
        setCheck(true);
    }
}

// Builds a new record at each call, so two copies of one group differ as pointers and have to be
// matched by Jid. The infoType marks the copy as a group.
std::shared_ptr<AppUser> SelectContactCell::convertUserFromGroup(const AppGroup& group)
{
    auto user = std::make_shared<AppUser>();
    user->Jid = group.Jid;
    user->hasMsgHistory = group.hasMsgHistory;
    user->introduction = group.introduction;
    user->memberCount = group.memberCount;
    user->isMsgNoticed = group.isMsgNoticed;
    user->eTag = group.eTag;
    user->atributeStr = group.atributeStr;
    user->numberAtributeStr = group.numberAtributeStr;
    user->maxMsgIDFromNet = group.maxMsgIDFromNet;
    user->isSelected = group.isSelected;
    user->isSelectAble = group.isSelectAble;
    user->orgId = group.orgId;
    user->nickName = group.gName;
    user->portrait = group.gPortrait;
    user->infoType = AppUser::InfoGroup;
    return user;
}

void SelectContactCell::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the row, after dragging off it, picks nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        selectUser();
    QWidget::mouseReleaseEvent(event);
}
