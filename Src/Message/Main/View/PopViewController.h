#pragma once

#include "Base/Views/IconShelf.h"
#include "HMEmotion.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class IconShelfSelectedImageDelegate;

// The content of the emoticon popover: the grid of every emoticon of the table, in table order.
class PopViewController : public QWidget, public IconShelfDataSource, public IconShelfDelegate
{
    Q_OBJECT
public:
    static constexpr char kCellIdentifier[] = "Cell_Identifier";
    static constexpr int kCellSize = 32;

    explicit PopViewController(QWidget* parent = nullptr);

    // Built as its nib would: white background, a copy of the table, the grid.
    void awakeFromNib();
    void viewDidLoad();

    IconShelf* collectionView1() const { return m_collectionView1; }
    QList<HMEmotionPtr>& allEmotions() { return m_allEmotions; }
    // Not owned.
    IconShelfSelectedImageDelegate* selectedImageDelegate() const { return m_selectedDelegate; }
    void setSelectedImageDelegate(IconShelfSelectedImageDelegate* delegate)
    {
        m_selectedDelegate = delegate;
    }
    // The popover's size: the whole grid.
    static QSize viewSize();

    qint64 numberOfCellsInCollectionView(IconShelf* view) override;
    IconShelfCell* collectionViewCellForIndex(IconShelf* view, qint64 index) override;
    void collectionViewDidSelectCellAtIndex(IconShelf* view, qint64 index) override;

private:
    IconShelf* m_collectionView1 = nullptr;
    QList<HMEmotionPtr> m_allEmotions;
    IconShelfSelectedImageDelegate* m_selectedDelegate = nullptr;
};
