/*
 * Builds one row of the tree from widgets that are made once and then rearranged for whichever
 * node the row is given. The constructor gets the arrow, avatar and two labels from text
 * descriptions and adds the presence dot, separator and badge itself. showUserData then takes a
 * department or a member path, shifts the widgets by the node's depth and fills them. A cell is
 * reused for other nodes, so both paths also hide what the other one shows.
 */
#include "Contact/Organization/View/Cell/OrganizationCell.h"

#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/Node.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLineView.h"
#include "Base/Views/AppView.h"
#include "Contact/CellControls.h"
#include "Contact/PresenceImage.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>

namespace {

// The name labels take their width from the screen, not from the row, and 1280 stands in when no
// primary screen exists.
int orgScreenWidth()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 1280;
}

} // namespace

OrganizationCell::OrganizationCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    const QString w = QString::number(orgScreenWidth() - 40);
    // The order of these descriptions matters: the controls are fetched back by position, 0 to 3,
    // just below.
    listControls =
        CellControls::build(this, {QStringLiteral("img;15;15;10;10;联系人-部门展开图标-拷贝"),
                                   QStringLiteral("img;15;6;25;25;默认头像"),
                                   QStringLiteral("label;56;13;") + w +
                                       QStringLiteral(";20;;default;12;10,10,10,1;left"),
                                   QStringLiteral("label;56;13;") + w +
                                       QStringLiteral(";20;;default;12;143,143,148,1;left")});
    // Both value() and qobject_cast give null for a missing or differently typed control, which is
    // why showUserData tests all four pointers before it uses them.
    arrowView = qobject_cast<AppImageView*>(listControls.value(0));
    headView = qobject_cast<AppImageView*>(listControls.value(1));
    nameLabel = qobject_cast<QLabel*>(listControls.value(2));
    numLabel = qobject_cast<QLabel*>(listControls.value(3));
    // Read back from the built label, because a member row moves the label to y 10 and a
    // department row has to restore this top.
    if (nameLabel)
        m_departmentNameTop = nameLabel->y();
    if (headView) {
        headView->hide();
        headView->setCornerRadius(3, 0, QColor(Qt::white));
    }
    statusImg = new AppImageView(this);
    statusImg->setGeometry(50, 20, 10, 10);
    m_line = new AppLineView(this);
    m_line->setGeometry(0, 33, width(), 2);
    isActiveView = new AppView(this);
    isActiveView->setGeometry(120, 12, 45, 20);
    isActiveView->setBackgroundColor(std::nullopt);
    isActiveView->setCornerRadius(3, 0);
    auto* badge = new QLabel(QStringLiteral("未激活"), isActiveView);
    badge->setGeometry(0, 0, 45, 20);
    QFont font = badge->font();
    font.setPixelSize(12);
    badge->setFont(font);
    badge->setStyleSheet(
        QStringLiteral("color: white; background: rgb(222, 98, 80); border-radius: 3px;"));
    badge->adjustSize();
}

void OrganizationCell::setBackgroundColor(std::optional<QColor> color)
{
    m_backgroundColor = color;
    update();
}

void OrganizationCell::showArrow()
{
    if (arrowView)
        arrowView->setImage(CellControls::image(m_isSpread ? QStringLiteral("展开图标")
                                                           : QStringLiteral("收起图标")));
}

void OrganizationCell::setHeadAlpha(qreal alpha)
{
    m_headAlpha = alpha;
    // Drawn by the avatar itself: an opacity effect renders it offscreen on every paint, and that
    // render walks the whole window's widgets first, which was most of a scroll step.
    headView->setAlphaValue(alpha);
}

void OrganizationCell::showUserData(const std::shared_ptr<Node>& node)
{
    // Without a node or one of the controls the row keeps what it showed before.
    if (!node || !arrowView || !headView || !nameLabel || !numLabel)
        return;
    // A node at depth 2 is indented by 28 pixels: a department's arrow then starts at 33 and its
    // name at 43, a member's avatar at 33 and its name at 60.
    const int indent = kIndentPerLevel * node->depth;
    headView->setTag(m_tag);
    m_node = node;
    // Rows whose parent is "0" get a grey-blue band. The other case must clear the colour, or a
    // reused cell would keep the band.
    setBackgroundColor(node->parentId == QLatin1String("0")
                           ? std::optional<QColor>(QColor(211, 217, 225))
                           : std::nullopt);
    m_isSpread = node->isSpread;
    showArrow();

    if (node->nodeType == Node::Department) {
        arrowView->show();
        numLabel->show();
        headView->hide();
        statusImg->hide();
        isActiveView->hide();
        m_statusImageName.clear();
        QRect arrow = arrowView->geometry();
        arrow.moveLeft(indent + 5);
        arrowView->setGeometry(arrow);
        nameLabel->setGeometry(indent + 15, m_departmentNameTop, orgScreenWidth() - indent - 60,
                               20);
        // The count follows the name directly, but not past the label's right end. At depth 1 the
        // label starts at 29, so a measured width of 60 puts the count at 89.
        const int w = CellControls::textWidth(nameLabel, node->name);
        const QRect label = nameLabel->geometry();
        numLabel->setGeometry(label.left() + qMin(w, label.width()), label.top() - 1, 100, 15);
        nameLabel->setText(node->nodeDept ? node->nodeDept->name : QString());
        numLabel->setText(
            QStringLiteral("(%1)").arg(node->nodeDept ? node->nodeDept->memberCount : 0));
        return;
    }

    arrowView->hide();
    numLabel->hide();
    statusImg->show();
    headView->show();
    // The avatar covers 25 by 25 pixels from y 4, and the 10 pixel dot moved below overlaps its
    // lower right corner.
    headView->setGeometry(indent + 5, 4, 25, 25);
    statusImg->move(indent + 23, 20);
    nameLabel->setGeometry(indent + 32, 10, orgScreenWidth() - indent - 40, 20);
    const AppUserPtr user = node->nodeUser;
    if (!user) {
        nameLabel->clear();
        statusImg->hide();
        isActiveView->hide();
        return;
    }
    // Tested before the online state, so a user of type 1 gets the watch picture at full opacity
    // whether online or not.
    if (user->userType == 1) {
        setHeadAlpha(1);
        m_statusImageName = QStringLiteral("[手表]");
    } else if (user->isOnline()) {
        setHeadAlpha(1);
        m_statusImageName = PresenceImage::nameForStatusText(user->statusText());
    } else {
        setHeadAlpha(0.4);
        m_statusImageName.clear();
    }
    // An empty picture name, as for an offline user, hides the dot and also drops the picture left
    // by the previous node.
    statusImg->setVisible(!m_statusImageName.isEmpty());
    statusImg->setImage(m_statusImageName.isEmpty() ? QImage()
                                                    : CellControls::image(m_statusImageName));
    headView->loadImage(user->portrait, CellControls::image(QStringLiteral("默认头像")), m_tag);
    nameLabel->setText(user->remarkableName);
    if (user->isActive) {
        isActiveView->hide();
    } else {
        // The badge stands 10 pixels after the name, whose width is capped at the label's. At
        // depth 1 the label starts at 46, so a name 50 wide puts the badge at 106. This has to
        // follow setText, because the label's own text is measured.
        const QRect label = nameLabel->geometry();
        const int w = qMin(CellControls::textWidth(nameLabel, nameLabel->text()), label.width());
        isActiveView->move(label.left() + w + 10, label.top() - 3);
        isActiveView->show();
    }
}

// Flips only the cell's own flag and arrow. The node is not touched, and the next showUserData
// takes the state from its node again.
void OrganizationCell::setSpreadWithTreeNodeInfo(const std::shared_ptr<Node>&)
{
    m_isSpread = !m_isSpread;
    showArrow();
}

void OrganizationCell::paintEvent(QPaintEvent*)
{
    // Without a colour nothing is painted, so what lies behind the row stays visible.
    if (!m_backgroundColor)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), *m_backgroundColor);
}

void OrganizationCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The separator follows the row's width but stays at y 33 whatever the height.
    m_line->setGeometry(0, 33, width(), 2);
}
