/*
 * Reduces a text view to bare wrapped text on a clear background, and chooses what a selection
 * exports by whether a mouse button is held.
 */
#include "Base/Views/MessageTextView.h"

#include <QtCore/QMimeData>
#include <QtGui/QGuiApplication>

MessageTextView::MessageTextView(QWidget* parent) : AppBaseTextView(parent) {}

void MessageTextView::setUpReadOnly()
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    // Qt's default margin would inset the text from the view's edges.
    document()->setDocumentMargin(0);
}

// Qt calls this for copying and dragging alike, so the mouse state tells them apart. The caller
// owns the result.
QMimeData* MessageTextView::createMimeDataFromSelection() const
{
    // With a mouse button down the selection is being dragged out: the own format alone.
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        return AppBaseTextView::createMimeDataFromSelection();
    auto* data = new QMimeData;
    const QTextCursor selection = textCursor();
    data->setData(QString::fromLatin1(kArchiveMimeType),
                  archiveOfRange(selection.selectionStart(), selection.selectionEnd()));
    return data;
}
