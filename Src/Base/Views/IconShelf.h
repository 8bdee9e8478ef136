#pragma once

#include "Platform/Widgets/IndexSet.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <limits>
#include <map>

class AppView;
class IconShelf;
class IconShelfCell;
class QKeyEvent;
class QLabel;
struct Notification;

// The cells of an `IconShelf`.
class IconShelfDataSource
{
public:
    virtual ~IconShelfDataSource() = default;
    virtual qint64 numberOfCellsInCollectionView(IconShelf* view) = 0;
    // Usually from dequeueReusableCellWithIdentifier(); none leaves the place empty.
    virtual IconShelfCell* collectionViewCellForIndex(IconShelf* view, qint64 index) = 0;
};

// What an `IconShelf` reports.
class IconShelfDelegate
{
public:
    virtual ~IconShelfDelegate() = default;
    virtual void collectionViewDidSelectCellAtIndex(IconShelf*, qint64) {}
    virtual void collectionViewDidDoubleClickedCellAtIndex(IconShelf*, qint64) {}
    virtual void collectionViewDidDeselectCellAtIndex(IconShelf*, qint64) {}
    // Keys other than the arrows, once per selected cell.
    virtual void collectionViewKeyEventForCellAtIndex(IconShelf*, QKeyEvent*, qint64) {}
};

// A grid of equal cells (row 0 at the top) inside a scroll area. Only the cells of the rows in
// sight, one row above and one below exist as widgets; the others wait in last-in, first-out
// queues per reuse identifier. Cells are chosen with the mouse and the arrow keys; the pointer
// draws a hover frame and, for grids set up as the emoticon board, an animated preview in one
// of two boards in the top corners.
class IconShelf : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    static constexpr quint64 kAutomatic = std::numeric_limits<quint64>::max();

    explicit IconShelf(QWidget* parent = nullptr);
    ~IconShelf() override;

    // The emoticon board's own set-up: the grid follows "EnteredImage" and shows previews.
    void awakeFromNib();

    // Not owned.
    IconShelfDataSource* dataSource = nullptr;
    IconShelfDelegate* delegate = nullptr;
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    bool unselectOnMouseUp = false;

    void reloadData();
    QSize cellSize() const { return m_cellSize; }
    void setCellSize(const QSize& size);
    void setDesiredNumberOfColumns(quint64 columns);
    void setDesiredNumberOfRows(quint64 rows);
    quint64 numberOfColumns() const { return m_columns; }
    quint64 numberOfRows() const { return m_rows; }
    qint64 numberOfCells() const { return m_cellCount; }
    void beginChanges();
    void commitChanges();

    IndexSet selection() const { return m_selection; }
    IndexSet moveSelection() const { return m_moveSelection; }
    qint64 formorSelection() const { return m_formorSelection; }
    void selectCellAtIndex(qint64 index);
    void selectCellsAtIndexes(const IndexSet& indexes);
    void deselectCellAtIndex(qint64 index);
    void deselectCellsAtIndexes(const IndexSet& indexes);
    void deselectAllCells();

    IconShelfCell* cellAtIndex(qint64 index) const;
    IconShelfCell* dequeueReusableCellWithIdentifier(const QString& identifier);
    QRect rectForCellAtIndex(qint64 index) const;
    QPoint positionOfCellAtIndex(qint64 index) const;
    qint64 indexOfCellAtPosition(double column, double row) const;
    qint64 indexOfCellAtPoint(const QPointF& point) const;
    IndexSet indexesOfCellsInRect(const QRect& rect) const;
    // First index and count.
    std::pair<qint64, qint64> visibleRange() const;

    void showCellBoard(qint64 index);
    void hoverOverCellAtIndex(qint64 index);
    void hoverOutOfCellAtIndex(qint64 index);
    void hoverOutOfLastCell();
    void changeImage(const Notification& note);

    AppView* appView() const { return m_appView; }
    AppView* rightView() const { return m_rightView; }
    QLabel* imageView() const { return m_imageView; }
    QLabel* rightImageView() const { return m_rightImageView; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateLayout();
    void removeInvisibleCells();
    void addMissingCells();
    void enqueue(IconShelfCell* cell);
    QRect visibleRect() const;
    void buildBoards();

    QSize m_cellSize{32, 32};
    quint64 m_desiredColumns = kAutomatic;
    quint64 m_desiredRows = kAutomatic;
    quint64 m_columns = 0;
    quint64 m_rows = 0;
    qint64 m_cellCount = 0;
    IndexSet m_selection;
    IndexSet m_moveSelection;
    qint64 m_formorSelection = 0;
    std::map<qint64, IconShelfCell*> m_visible;
    QHash<QString, QList<IconShelfCell*>> m_queues;
    qint64 m_lastHoverIndex = kNotFound;
    qint64 m_lastSelectionMs = -1000000;
    qint64 m_lastDoubleClickMs = -1000000;
    bool m_updatingData = false;
    bool m_reloadRequested = false;
    bool m_inLayout = false;
    bool m_showsBoards = false;
    quint64 m_enteredObserver = 0;
    AppView* m_appView = nullptr;
    AppView* m_rightView = nullptr;
    QLabel* m_imageView = nullptr;
    QLabel* m_rightImageView = nullptr;
};
