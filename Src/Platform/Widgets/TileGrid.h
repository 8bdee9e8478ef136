#pragma once

#include "Platform/Widgets/IndexSet.h"
#include "Platform/Widgets/TileGridItemBase.h"
#include "Platform/Widgets/TileGridLayout.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractScrollArea>
#include <functional>
#include <map>
#include <vector>

class TileGrid;

// The rubber band of a drag selection: a light shade with a white outline.
class TileSelectionFrameView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The grid's data source. The grid has one section; every section argument is 0.
class TileGridDataSource
{
public:
    virtual ~TileGridDataSource() = default;
    virtual qint64 gridViewNumberOfItemsInSection(TileGrid* gridView, qint64 section) = 0;
    // Usually from dequeueReusableItemWithIdentifier(); none leaves the cell empty.
    virtual TileGridItemBase* gridViewItemAtIndex(TileGrid* gridView, qint64 index,
                                                  qint64 section) = 0;
    virtual qint64 numberOfSectionsInGridView(TileGrid*) { return TileGridLayout::NotFound; }
    virtual QString gridViewTitleForHeaderInSection(TileGrid*, qint64) { return {}; }
    virtual QStringList sectionIndexTitlesForGridView(TileGrid*) { return {}; }
};

// The grid's delegate; every event is posted as a notification first.
class TileGridDelegate
{
public:
    virtual ~TileGridDelegate() = default;
    virtual void gridViewWillHoverItemAtIndex(TileGrid*, qint64, qint64) {}
    virtual void gridViewWillUnhoverItemAtIndex(TileGrid*, qint64, qint64) {}
    virtual void gridViewWillSelectItemAtIndex(TileGrid*, qint64, qint64) {}
    virtual void gridViewDidSelectItemAtIndex(TileGrid*, qint64, qint64) {}
    virtual void gridViewWillDeselectItemAtIndex(TileGrid*, qint64, qint64) {}
    virtual void gridViewDidDeselectItemAtIndex(TileGrid*, qint64, qint64) {}
    virtual void gridViewWillDeselectAllItems(TileGrid*, const QList<TileGridItemBase*>&) {}
    virtual void gridViewDidDeselectAllItems(TileGrid*) {}
    virtual void gridViewDidClickItemAtIndex(TileGrid*, qint64, qint64) {}
    virtual void gridViewDidDoubleClickItemAtIndex(TileGrid*, qint64, qint64) {}
    virtual void gridViewDidActivateContextMenuWithIndexes(TileGrid*, const IndexSet&, qint64) {}
};

// Equally sized items in rows and columns. Only the items of the visible rows plus one spare row
// exist as widgets; the others go back to a pool by reuse identifier. Items are laid out by
// TileGridLayout in the grid's coordinates and shown shifted by the scroll offset.
class TileGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr qint64 NotFound = TileGridLayout::NotFound;
    static constexpr int FadeInMs = 350;
    static constexpr int MoveMs = 150;

    explicit TileGrid(QWidget* parent = nullptr);
    ~TileGrid() override;

    // Neither is owned; an owner that goes away first sets them to none.
    void setDataSource(TileGridDataSource* dataSource) { m_dataSource = dataSource; }
    TileGridDataSource* dataSource() const { return m_dataSource; }
    void setDelegate(TileGridDelegate* delegate) { m_delegate = delegate; }
    TileGridDelegate* delegate() const { return m_delegate; }

    QString gridViewTitle() const { return m_gridViewTitle; }
    void setGridViewTitle(const QString& title) { m_gridViewTitle = title; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    bool scrollElasticity() const { return m_scrollElasticity; }
    void setScrollElasticity(bool elastic) { m_scrollElasticity = elastic; }
    QSizeF itemSize() const { return m_itemSize; }
    void setItemSize(const QSizeF& size);
    bool useCenterAlignment() const { return m_useCenterAlignment; }
    void setUseCenterAlignment(bool centre);
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows);
    bool allowsMultipleSelectionWithDrag() const { return m_allowsMultipleSelectionWithDrag; }
    void setAllowsMultipleSelectionWithDrag(bool allows)
    {
        m_allowsMultipleSelectionWithDrag = allows;
    }
    bool useSelectionRing() const { return m_useSelectionRing; }
    void setUseSelectionRing(bool use) { m_useSelectionRing = use; }
    bool useHover() const { return m_useHover; }
    void setUseHover(bool use) { m_useHover = use; }
    QWidget* headerView() const { return m_headerView; }
    void setHeaderView(QWidget* view) { m_headerView = view; }

    // The laid-out items, in the order they were fetched.
    const QList<TileGridItemBase*>& visibleAllItems() const { return m_visibleAllItems; }

    void reloadData() { reloadDataAnimated(false); }
    void reloadDataAnimated(bool animated);
    TileGridItemBase* dequeueReusableItemWithIdentifier(const QString& identifier);

    // Geometry, in the grid's coordinates (origin at the top left of the first row).
    TileGridLayout layout() const;
    QRectF clippedRect() const;
    qint64 columnsInGridView() const { return layout().columns(); }
    qint64 allOverRowsInGridView() const { return layout().allOverRows(); }
    qint64 visibleRowsInGridView() const { return layout().visibleRows(); }
    TileGridLayout::Range visibleItemRange() const;
    IndexSet visibleIndexes() const;
    IndexSet indexesForVisibleItems() const;
    qint64 numberOfVisibleItems() const { return qint64(m_keyedVisibleItems.size()); }
    QRectF rectForItemAtIndex(qint64 index) const { return layout().rectForItemAtIndex(index); }
    // A point of the viewport; NotFound off the items.
    qint64 indexForItemAtLocation(QPointF viewportPoint) const;
    TileGridLayout::Location locationForItemAtIndex(qint64 index) const
    {
        return layout().locationForItemAtIndex(index);
    }
    qint64 numberOfItems() const { return m_numberOfItems; }
    TileGridItemBase* itemAtIndex(qint64 index) const;
    double contentHeight() const { return m_contentHeight; }
    double scrollOffset() const;
    void scrollToOffset(double offset);

    // Selection.
    void selectItem(TileGridItemBase* item);
    void deSelectItem(TileGridItemBase* item);
    void selectAllItems();
    void deselectAllItems();
    QList<TileGridItemBase*> selectedItems() const;
    IndexSet selectedIndexes() const;
    void selectItemAtIndex(qint64 index, Qt::KeyboardModifiers modifiers);

    // Pointer.
    void hoverItemAtIndex(qint64 index);
    void unHoverItemAtIndex(qint64 index);
    qint64 lastHoveredIndex() const { return m_lastHoveredIndex; }
    // Reports the clicks queued at these indexes, paired into double clicks where they fall on
    // one item.
    void handleClicks(const std::vector<qint64>& clickIndexes);
    void handleSingleClickForItemAtIndex(qint64 index);
    void handleDoubleClickForItemAtIndex(qint64 index);
    bool abortSelection() const { return m_abortSelection; }

    // Rubber band, with multiple selection and drag selection both on. Points and the frame are
    // in the grid's coordinates.
    void drawSelectionFrameForMousePointerAtLocation(QPointF point);
    void selectItemsCoveredBySelectionFrame(const QRectF& frame, Qt::KeyboardModifiers modifiers);
    TileSelectionFrameView* selectionFrameView() const { return m_selectionFrameView; }
    QRectF selectionFrame() const { return m_selectionFrame; }
    IndexSet indexesMarkedBySelectionFrame() const;

    // Changes of single items. Insert indexes are those after the insertion, removal indexes
    // those before it; the data source already holds the new count.
    void insertItemAtIndex(qint64 index, bool animated);
    void insertItemsAtIndexes(const IndexSet& indexes, bool animated);
    void reloadItemsAtIndexes(const IndexSet& indexes, bool animated);
    void removeItemAtIndexe(const IndexSet& indexes, bool animated);
    void removeItemsAtIndexes(const IndexSet& indexes, bool animated);
    void beginUpdates() {}
    void endUpdates() {}

protected:
    void refreshGridViewAnimated(bool animated, bool initialCall);
    void updateVisibleRect();
    void updateReuseableItems();
    void updateVisibleItems();
    void arrangeGridViewItemsAnimated(bool animated);

    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Drops an item leaving the screen from the lists that name it.
    void forget(TileGridItemBase* item);
    void recycle(TileGridItemBase* item);
    void takeOff(TileGridItemBase* item);
    void updateScrollRange();
    void shiftKeyedItems(qint64 from, const std::function<qint64(qint64)>& newIndex, bool animated);
    void placeSelectionFrame();
    void animateToCells(const QList<TileGridItemBase*>& items, int durationMs);
    void fadeOutAndTakeOff(const QList<TileGridItemBase*>& items);

    TileGridDataSource* m_dataSource = nullptr;
    TileGridDelegate* m_delegate = nullptr;
    QString m_gridViewTitle;
    QColor m_backgroundColor;
    bool m_scrollElasticity = true;
    QSizeF m_itemSize = TileGridItemBase::defaultItemSize();
    bool m_allowsSelection = true;
    bool m_allowsMultipleSelection = false;
    bool m_allowsMultipleSelectionWithDrag = false;
    bool m_useSelectionRing = true;
    bool m_useHover = true;
    bool m_useCenterAlignment = false;
    QWidget* m_headerView = nullptr;

    QList<TileGridItemBase*> m_visibleAllItems;
    std::map<qint64, TileGridItemBase*> m_keyedVisibleItems;
    QHash<QString, QList<TileGridItemBase*>> m_reuseableItems;
    std::map<qint64, TileGridItemBase*> m_selectedItems;
    qint64 m_lastHoveredIndex = NotFound;
    qint64 m_lastSelectedItemIndex = NotFound;
    qint64 m_numberOfItems = 0;
    bool m_isInitialCall = true;
    bool m_abortSelection = false;
    bool m_mouseHasDragged = false;
    std::map<qint64, TileGridItemBase*> m_selectedItemsBySelectionFrame;
    TileSelectionFrameView* m_selectionFrameView = nullptr;
    QPointF m_selectionFrameInitialPoint;
    QRectF m_selectionFrame;
    double m_contentHeight = 0;
    int m_lastWidth = -1;
};
