/*
 * A vertical splitter with a record pane above an input pane, both starting as named empty
 * widgets. Setting a real view swaps it in through replace(), which also applies that pane's
 * height limits. The first resize with a real height places the divider.
 */
#include "Message/Main/Controller/ChatFrameSplitView.h"

#include <QtGui/QResizeEvent>

namespace {

QWidget* placeholder(const QString& name)
{
    auto* view = new QWidget;
    view->setObjectName(name);
    return view;
}

} // namespace

ChatFrameSplitView::ChatFrameSplitView(const QString& identifier, const QString& recordName,
                                       const QString& inputName, QWidget* parent)
    : QSplitter(Qt::Vertical, parent)
{
    setObjectName(identifier);
    setChildrenCollapsible(false);
    setHandleWidth(1);
    addWidget(placeholder(recordName));
    addWidget(placeholder(inputName));
    // Passing the pane's own widget skips the swap and only applies the height limits.
    replace(0, widget(0));
    replace(1, widget(1));
    // Growing the page grows the message list; the input pane keeps its height.
    setStretchFactor(0, 1);
    setStretchFactor(1, 0);
}

void ChatFrameSplitView::setRecordView(QWidget* view)
{
    if (view)
        replace(0, view);
}

void ChatFrameSplitView::setInputView(QWidget* view)
{
    if (view)
        replace(1, view);
}

void ChatFrameSplitView::replace(int index, QWidget* view)
{
    if (widget(index) != view) {
        // The splitter releases the replaced widget without a parent, so it must be deleted here.
        QWidget* old = replaceWidget(index, view);
        if (old)
            old->deleteLater();
    }
    if (index == 0) {
        view->setMinimumHeight(kRecordMinimum);
    } else {
        view->setMinimumHeight(kInputMinimum);
        view->setMaximumHeight(kInputMaximum);
    }
}

void ChatFrameSplitView::resizeEvent(QResizeEvent* event)
{
    QSplitter::resizeEvent(event);
    if (m_dividerPlaced || event->size().height() <= 0)
        return;
    // Set once, so later resizes keep the position the user dragged the divider to.
    m_dividerPlaced = true;
    setSizes({kDividerPosition,
              std::max(event->size().height() - kDividerPosition - handleWidth(), kInputMinimum)});
}
