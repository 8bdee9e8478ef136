/*
 * Fills a scrolling grid with the emoticons and reports the picked one. The constructor connects
 * the grid to this object and awakeFromNib() copies the table, but the cells are sized and loaded
 * in viewDidLoad(), which the owner has to call afterwards. The grid then asks for cells by index,
 * and a pick passes the cell's own picture and record to the delegate.
 */
#include "PopViewController.h"

#include "HMEmotionTool.h"
#include "IconShelfSelectedImageDelegate.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Views/IconShelfCell.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr int kColumns = 10;
constexpr int kVisibleRows = 6;

} // namespace

PopViewController::PopViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PopViewController"));
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; the scroll area takes ownership in setWidget().
    m_collectionView1 = new IconShelf;
    m_collectionView1->setDesiredNumberOfColumns(kColumns);
    area->setWidget(m_collectionView1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    m_collectionView1->dataSource = this;
    m_collectionView1->delegate = this;
    awakeFromNib();
}

QSize PopViewController::viewSize()
{
    // Ten columns and six rows of 32 plus 2 give 322 by 194; rows after the sixth are reached by
    // scrolling.
    return QSize(kColumns * kCellSize + 2, kVisibleRows * kCellSize + 2);
}

void PopViewController::awakeFromNib()
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    m_allEmotions = HMEmotionTool::defaultEmotions();
    m_collectionView1->awakeFromNib();
}

void PopViewController::viewDidLoad()
{
    m_collectionView1->setCellSize(QSize(kCellSize, kCellSize));
    m_collectionView1->resize(kColumns * kCellSize, m_collectionView1->height());
    m_collectionView1->reloadData();
}

qint64 PopViewController::numberOfCellsInCollectionView(IconShelf*)
{
    return m_allEmotions.size();
}

IconShelfCell* PopViewController::collectionViewCellForIndex(IconShelf* view, qint64 index)
{
    const QString identifier = QString::fromLatin1(kCellIdentifier);
    IconShelfCell* cell = view->dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = new IconShelfCell(identifier);
    // An index outside the list yields a null record, and the cell is then given an empty image.
    // Both fields are set for a reused cell too, so nothing of its former emoticon remains.
    const HMEmotionPtr emotion = m_allEmotions.value(index);
    cell->emotion = emotion;
    QImage image = emotion ? AppBundle::imageNamed(emotion->png) : QImage();
    // QImage shares its data until it is written to, so the name goes into this copy and not into
    // the image it was copied from.
    if (emotion)
        image.setText(QStringLiteral("name"), emotion->png);
    cell->setImage(image);
    return cell;
}

void PopViewController::collectionViewDidSelectCellAtIndex(IconShelf* view, qint64 index)
{
    IconShelfCell* cell = view->cellAtIndex(index);
    if (!cell || !m_selectedDelegate)
        return;
    m_selectedDelegate->didSelectedImage(cell->image(), cell->emotion);
}
