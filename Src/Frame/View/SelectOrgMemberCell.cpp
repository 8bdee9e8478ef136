/*
 * Shows one node of the department tree, as a department row or a member row, with one set of
 * controls serving both. showUserData copies the node's spread and check state into the row, then
 * shows the controls of its kind, hides the others and places them by depth. setCheckStatus writes
 * a flipped check back to the node, while setSpreadWithTreeNodeInfo changes the row alone. Name
 * widths come from the screen, not from the row.
 */
#include "Frame/View/SelectOrgMemberCell.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLineView.h"
#include "Contact/CellControls.h"
#include "Frame/View/SelectContactCell.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

// Falls back to 1280 when there is no primary screen, so the width arithmetic still has a number
// to work with.
int SelectOrgMemberCell::screenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 1280;
}

SelectOrgMemberCell::SelectOrgMemberCell(const QRect& frame, qint64 selectType, QWidget* parent)
    : QWidget(parent), m_selectType(selectType)
{
    initPickerResources();
    setGeometry(frame);
    const int w = screenWidth();
    // The order of the specs gives the indexes read below. On a screen 1920 wide the two labels
    // start out 1782 and 1880 wide.
    listControls = CellControls::build(
        this, {QStringLiteral("img;15;15;10;10;联系人-部门展开图标-拷贝"),
               QStringLiteral("img;42;6;25;25;默认头像"),
               QStringLiteral("label;56;15;%1;20;;default;12;10,10,10,1;left").arg(w - 138),
               QStringLiteral("img;15;15;20;20;讨论组-勾选-拷贝"),
               QStringLiteral("label;56;15;%1;20;;default;12;143,143,148,1;left").arg(w - 40)});
    arrowView = qobject_cast<AppImageView*>(listControls.value(0));
    headView = qobject_cast<AppImageView*>(listControls.value(1));
    nameLabel = qobject_cast<QLabel*>(listControls.value(2));
    checkImage = qobject_cast<AppImageView*>(listControls.value(3));
    numLabel = qobject_cast<QLabel*>(listControls.value(4));
    // The department check button reports an empty list that no owner acts on; it stays as the
    // organisation tab has always shown it in the create-group modes.
    deptCheckBtn = new QPushButton(this);
    deptCheckBtn->setFlat(true);
    deptCheckBtn->setGeometry(w - 61, 0, 50, 50);
    deptCheckBtn->setFocusPolicy(Qt::NoFocus);
    deptCheckBtn->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    connect(deptCheckBtn, &QPushButton::clicked, this, [this] { selectDept(); });
    listControls.append(deptCheckBtn);
    if (headView) {
        headView->setCornerRadius(3, 2, QColor(Qt::transparent));
        headView->hide();
    }
    if (checkImage)
        checkImage->hide();
    m_line = new AppLineView(this);
    m_line->setGeometry(0, 33, width(), 2);
}

// Both the member's mark and the department button get the picture, since a reused row may show
// either kind of node.
void SelectOrgMemberCell::showCheck(bool checked)
{
    m_isChecked = checked;
    m_checkName = checked ? QStringLiteral("勾（选中）") : QStringLiteral("勾（为空）");
    const QImage picture = CellControls::image(m_checkName);
    if (checkImage)
        checkImage->setImage(picture);
    deptCheckBtn->setIcon(QIcon(QPixmap::fromImage(picture)));
}

void SelectOrgMemberCell::setCheckStatus()
{
    showCheck(!m_isChecked);
    if (m_node)
        m_node->isChecked = m_isChecked;
}

// Flips the row's current state without looking at the node passed in. A spread that is not also
// stored in the node is lost at the next showUserData, which reads node->isSpread.
void SelectOrgMemberCell::setSpreadWithTreeNodeInfo(const std::shared_ptr<Node>&)
{
    m_isSpread = !m_isSpread;
    if (arrowView)
        arrowView->setImage(CellControls::image(m_isSpread ? QStringLiteral("展开图标")
                                                           : QStringLiteral("收起图标")));
}

void SelectOrgMemberCell::selectDept()
{
    if (m_delegate)
        m_delegate->didSelectDept(selectUserArr);
}

void SelectOrgMemberCell::showUserData(const std::shared_ptr<Node>& node)
{
    if (!node)
        return;
    // No resize handler moves the line, so each showing stretches it to the present width.
    m_line->setGeometry(0, 33, width(), 2);
    // At depth 2 the indent is 28: a department's arrow stands at 33 and its name at 43, a
    // member's check mark at 31 and its name at 81.
    const int indent = node->depth * kIndentPerLevel;
    const int w = screenWidth();
    if (headView)
        headView->setTag(m_tag);
    m_node = node;
    m_isSpread = node->isSpread;
    if (arrowView)
        arrowView->setImage(CellControls::image(m_isSpread ? QStringLiteral("展开图标")
                                                           : QStringLiteral("收起图标")));
    showCheck(node->isChecked);
    if (node->nodeType == Node::Department) {
        arrowView->show();
        numLabel->show();
        headView->hide();
        checkImage->hide();
        deptCheckBtn->setVisible(m_selectType >= 3);
        const QRect arrow = arrowView->geometry();
        arrowView->setGeometry(indent + 5, arrow.y(), arrow.width(), arrow.height());
        nameLabel->setGeometry(indent + 15, 14, std::max(0, w - indent - 60), 20);
        const QString name = node->nodeDept ? node->nodeDept->name : node->name;
        nameLabel->setText(name);
        // The count follows the text directly: a name at 43 with 60 pixels of text puts it at 103.
        // Text wider than the label is cut off there, so the count then starts at the label's
        // edge; the + 1 is needed because right() is the last pixel inside.
        const int textWidth = CellControls::textWidth(nameLabel, name);
        const int countX = textWidth > nameLabel->width() ? nameLabel->geometry().right() + 1
                                                          : nameLabel->x() + textWidth;
        numLabel->setGeometry(countX, nameLabel->y(), 100, 20);
        numLabel->setText(
            QStringLiteral("(%1)").arg(node->nodeDept ? node->nodeDept->memberCount : 0));
        return;
    }
    // A reused row may have shown a department last, so the controls of that kind are hidden
    // again.
    arrowView->hide();
    numLabel->hide();
    deptCheckBtn->hide();
    headView->show();
    checkImage->show();
    checkImage->setGeometry(indent + 3, 8, checkImage->width(), checkImage->height());
    // Stands 5 pixels after the check mark: with an indent of 28 and a mark 20 wide, at 56.
    headView->setGeometry(indent + 8 + checkImage->width(), 5, headView->width(),
                          headView->height());
    nameLabel->setGeometry(indent + 53, 10, w - 138, 15);
    const QString portrait = node->nodeUser ? node->nodeUser->portrait : QString();
    headView->loadImage(portrait, CellControls::image(QStringLiteral("默认头像")), m_tag);
    nameLabel->setText(QStringLiteral("  ") +
                       (node->nodeUser ? node->nodeUser->nickName : node->name));
}
