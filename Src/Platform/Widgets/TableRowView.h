#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class TableView;

// The row of a view-based table: draws the row's background and selection and holds the row's
// cell view. A delegate may hand the table a subclass for a row (its own selection drawing).
class TableRowView : public QWidget
{
    Q_OBJECT
public:
    explicit TableRowView(QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isGroupRowStyle() const { return m_groupRowStyle; }
    void setGroupRowStyle(bool groupRowStyle);
    QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor& color);

    int row() const { return m_row; }
    QWidget* cellView() const { return m_cell; }

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void drawBackgroundInRect(QPainter& painter, const QRect& rect);
    virtual void drawSelectionInRect(QPainter& painter, const QRect& rect);

private:
    friend class TableView;

    TableView* m_table = nullptr;
    QWidget* m_cell = nullptr;
    int m_row = -1;
    bool m_selected = false;
    bool m_groupRowStyle = false;
    bool m_madeByTable = false;
    QColor m_selectionColor{0, 99, 225};
};
