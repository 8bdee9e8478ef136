/*
 * Exposes one badge cell through a widget; outside code can read the cell but changes it through
 * the setters, which also refresh the widget.
 */
#pragma once

#include "Base/Views/BranchListBadgeCell.h"

#include <QtWidgets/QWidget>

// A count badge as a view of its own (the badges of view-based lists).
class BranchListBadgeView : public QWidget
{
    Q_OBJECT
public:
    explicit BranchListBadgeView(QWidget* parent = nullptr);

    quint64 badgeValue() const { return m_cell.badgeValue; }
    void setBadgeValue(quint64 value);
    std::optional<QColor> textColor() const { return m_cell.textColor; }
    void setTextColor(const QColor& color);
    std::optional<QColor> backgroundColor() const { return m_cell.backgroundColor; }
    void setBackgroundColor(const QColor& color);
    const BranchListBadgeCell& cell() const { return m_cell; }

    QSize sizeHint() const override;
    // Outside a layout this has to be called after the value changes, because setBadgeValue does
    // not resize the widget itself.
    void sizeToFit() { resize(sizeHint()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BranchListBadgeCell m_cell;
};
