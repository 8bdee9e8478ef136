/*
 * Lets a document's layout size and paint mention characters from the image kept in their
 * character format. registerWith hooks one handler into the layout; from then on the layout calls
 * intrinsicSize for the room needed and drawObject for the painting, and both read the same image
 * property.
 */
#include "AtAttachmentCell.h"

#include "AtTextAttachment.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>

AtAttachmentCell::AtAttachmentCell(QObject* parent) : QObject(parent) {}

void AtAttachmentCell::registerWith(QTextDocument* document)
{
    QAbstractTextDocumentLayout* layout = document ? document->documentLayout() : nullptr;
    if (!layout || layout->handlerForObject(AtTextAttachment::kObjectType))
        return;
    // The layout owns the handler as its parent, so the two end together.
    layout->registerHandler(AtTextAttachment::kObjectType, new AtAttachmentCell(layout));
}

QSizeF AtAttachmentCell::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const QImage image = format.property(AtTextAttachment::kImageProperty).value<QImage>();
    if (image.isNull())
        return QSizeF(0, 0);
    // Pixels to points: 120 by 40 pixels at ratio 2 take 60 by 20.
    return QSizeF(image.size()) / image.devicePixelRatio();
}

void AtAttachmentCell::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                  const QTextFormat& format)
{
    const QImage image = format.property(AtTextAttachment::kImageProperty).value<QImage>();
    if (image.isNull())
        return;
    // The baseline offset is in upward coordinates: -1 moves the picture one point down.
    painter->drawImage(rect.translated(-cellBaselineOffset().x(), -cellBaselineOffset().y()),
                       image);
}
