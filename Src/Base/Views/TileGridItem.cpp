/*
 * Assembles a member cell from child widgets at fixed positions and turns clicks on them into
 * delegate calls carrying the cell's index. The two marks report through their clicked signals,
 * while the avatar is watched by an event filter. Layout objects are held per state, and
 * setSelected chooses which one is current.
 */
#include "Base/Views/TileGridItem.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>

namespace {

QPixmap named(const char* name)
{
    return QPixmap::fromImage(AppBundle::imageNamed(QString::fromUtf8(name)));
}

} // namespace

TileGridItem::TileGridItem(QWidget* parent) : TileGridItemBase(parent)
{
    // Three separate objects, so changing the look of one state leaves the others alone; the
    // current layout shares the default one.
    m_defaultLayout = TileGridItemLayout::defaultLayout();
    m_hoverLayout = TileGridItemLayout::defaultLayout();
    m_selectionLayout = TileGridItemLayout::defaultLayout();
    m_currentLayout = m_defaultLayout;
    creatBaseView();
}

TileGridItem::TileGridItem(std::shared_ptr<TileGridItemLayout> layout,
                           const QString& reuseIdentifier, QWidget* parent)
    : TileGridItem(parent)
{
    // Replaces the layouts made by the delegated constructor with a single shared object: a change
    // made through one state then shows in all three.
    m_defaultLayout = layout;
    m_hoverLayout = layout;
    m_selectionLayout = layout;
    m_currentLayout = layout;
    setReuseIdentifier(reuseIdentifier);
}

void TileGridItem::creatBaseView()
{
    // Each part is made only if missing, so a repeated call adds no second copy.
    if (!m_itemImage) {
        m_itemImage = new AppImageView(this);
        m_itemImage->setGeometry(5, 2, 65, 60);
        m_itemImage->setImage(AppBundle::imageNamed(QStringLiteral("默认头像")));
        m_itemImage->setCornerRadius(5, 0);
        // Sends the avatar's events through eventFilter below, where its clicks are recognised.
        m_itemImage->installEventFilter(this);
    }
    if (!m_deleteButton) {
        m_deleteButton = new AppButton(QRect(60, 0, 20, 20), this);
        // The titles name the marks; an image mark shows no text.
        m_deleteButton->setAccessibleName(QStringLiteral("按钮"));
        m_deleteButton->setBordered(false);
        m_deleteButton->setImage(named("删除（普通状态）"));
        m_deleteButton->setAlternateImage(named("删除（点击状态）"));
        // Both marks start hidden; the page that fills the cell shows the one it needs.
        m_deleteButton->hide();
        connect(m_deleteButton, &QAbstractButton::clicked, this, &TileGridItem::deleteAction);
    }
    if (!m_seleteButton) {
        m_seleteButton = new AppButton(QRect(60, 0, 20, 20), this);
        m_seleteButton->setAccessibleName(QStringLiteral("选中按钮"));
        m_seleteButton->setBordered(false);
        m_seleteButton->setImage(named("勾子为空"));
        m_seleteButton->hide();
        connect(m_seleteButton, &QAbstractButton::clicked, this, &TileGridItem::selectionAction);
    }
    if (!m_nameLabel) {
        m_nameLabel = new QLabel(this);
        m_nameLabel->setGeometry(5, 60, 65, 15);
        m_nameLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_nameLabel->setAutoFillBackground(true);
        QPalette palette = m_nameLabel->palette();
        palette.setColor(QPalette::Window, Qt::white);
        m_nameLabel->setPalette(palette);
        QFont font = m_nameLabel->font();
        font.setPixelSize(12);
        m_nameLabel->setFont(font);
    }
    // The marks sit over the avatar's corner.
    m_deleteButton->raise();
    // Both marks fill the same 20 by 20 square, so if both are shown, the pick mark, raised last,
    // covers the delete mark.
    m_seleteButton->raise();
}

void TileGridItem::setName(const QString& name)
{
    m_name = name;
    // Measured with the label's present font and width, so the font must be set before the name.
    // The full name stays in m_name and the tooltip.
    m_nameLabel->setText(
        m_nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, m_nameLabel->width()));
    m_nameLabel->setToolTip(name);
}

void TileGridItem::setDefaultLayout(std::shared_ptr<TileGridItemLayout> layout)
{
    // Becomes current at once, whereas a new selection layout is only stored until the next
    // setSelected(true).
    m_defaultLayout = layout;
    m_currentLayout = layout;
}

void TileGridItem::setSelected(bool selected)
{
    TileGridItemBase::setSelected(selected);
    m_currentLayout = selected ? m_selectionLayout : m_defaultLayout;
    update();
}

void TileGridItem::clickUserHead()
{
    // The delegate is not owned: it must outlive the cell or be reset to null, which turns the
    // clicks off. The index is asked for at the click, so it is the cell's position at that time.
    if (m_delegate)
        m_delegate->clickUserHead(index());
}

void TileGridItem::deleteAction()
{
    if (m_delegate)
        m_delegate->deleteUser(index());
}

void TileGridItem::selectionAction()
{
    // Passes the cell as well, so the receiver can update it directly.
    if (m_delegate)
        m_delegate->seleteUser(index(), this);
}

bool TileGridItem::eventFilter(QObject* watched, QEvent* event)
{
    // The avatar takes the left press itself so that the release comes back to it.
    if (watched == m_itemImage && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Accepted and consumed, the press reaches neither the image view nor the cell behind it.
        event->accept();
        return true;
    }
    if (watched == m_itemImage && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The release must fall inside the avatar: it is 65 wide, so x 64 still counts and x 70
        // does not, which lets the user drag off to cancel.
        if (mouse->button() == Qt::LeftButton &&
            m_itemImage->rect().contains(mouse->position().toPoint()))
            clickUserHead();
    }
    return TileGridItemBase::eventFilter(watched, event);
}
