#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>
#include <limits>

// The base of every item of a TileGrid: reuse identifier, index, state flags and the reset for
// reuse. The grid places an item by its frame in the grid's own coordinates and animates that
// frame and the item's opacity.
class TileGridItemBase : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QRectF gridFrame READ gridFrame WRITE setGridFrame)
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();
    static inline const QString DefaultReuseIdentifier = QStringLiteral("TileGridItem");

    explicit TileGridItemBase(QWidget* parent = nullptr);
    ~TileGridItemBase() override;

    static QSize defaultItemSize() { return {310, 225}; }

    QString reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(const QString& identifier) { m_reuseIdentifier = identifier; }
    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }
    QVariant representedObject() const { return m_representedObject; }
    void setRepresentedObject(const QVariant& object) { m_representedObject = object; }

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    bool isHovered() const { return m_hovered; }
    virtual void setHovered(bool hovered);
    bool isReuseable() const { return !m_selected; }

    virtual void prepareForReuse();

    // Placement by the grid: the frame in grid coordinates, shown shifted by the scroll offset.
    QRectF gridFrame() const { return m_gridFrame; }
    void setGridFrame(const QRectF& frame);
    void setGridOffset(double offset);
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    // The grid that placed the item last; its deselect-all reaches only its own items.
    void setOwnerGrid(QObject* grid) { m_ownerGrid = grid; }

protected:
    void applyGeometry();

private:
    QString m_reuseIdentifier = DefaultReuseIdentifier;
    qint64 m_index = NotFound;
    QVariant m_representedObject;
    bool m_selected = false;
    bool m_selectable = true;
    bool m_hovered = false;
    QRectF m_gridFrame;
    double m_gridOffset = 0;
    qreal m_opacity = 1;
    QPointer<QObject> m_ownerGrid;
    quint64 m_selectAllToken = 0;
    quint64 m_deselectAllToken = 0;
};
