#pragma once

#include "Platform/Widgets/TableView.h"

// The create menu's table: the row under the mouse is highlighted, and a click on a row starts
// its flow and closes the menu. Row 0 starts a discussion group in the create-group window, row 1
// the custom-group form.
class AddTableView : public TableView
{
    Q_OBJECT
public:
    explicit AddTableView(QWidget* parent = nullptr);

    void setUpDiscussGroup();
    void setUpCustomGroup();

    // The row highlighted by hovering, -1 for none.
    qint64 preRow = -1;

Q_SIGNALS:
    // A row was clicked: the menu goes.
    void rowChosen(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void hoverRow(int row);
    void clearHover();
};
