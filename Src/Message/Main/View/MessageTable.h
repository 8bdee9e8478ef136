#pragma once

#include "Platform/Widgets/TableView.h"

#include <QtCore/QVariantList>

// The table of a message list. It never takes the keyboard focus, so that typing stays in the
// input pane.
class MessageTable : public TableView
{
    Q_OBJECT
public:
    explicit MessageTable(QWidget* parent = nullptr);

    // Set while the list's unread bar is meant to show.
    bool isShowView() const { return m_isShowView; }
    void setIsShowView(bool show) { m_isShowView = show; }
    QVariantList& msgCount() { return m_msgCount; }

    // The first row in sight, -1 for none.
    int firstVisibleRow() const;

private:
    bool m_isShowView = false;
    QVariantList m_msgCount;
};
