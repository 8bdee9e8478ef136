#pragma once

#include "Platform/Widgets/TableView.h"

class AtTableDelegate;

// The mention table: never takes the keyboard focus (typing stays in the message input) and
// tells its delegate of each click on a row.
class GroupAtTabelView : public TableView
{
    Q_OBJECT
public:
    explicit GroupAtTabelView(QWidget* parent = nullptr);

    AtTableDelegate* atDelegate = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
