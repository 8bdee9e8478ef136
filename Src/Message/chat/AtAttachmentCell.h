#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtGui/QTextObjectInterface>

class QTextDocument;

// Draws the mention characters of a text: the mention's picture, one point below the baseline.
class AtAttachmentCell : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit AtAttachmentCell(QObject* parent = nullptr);

    // Makes the document draw its mention characters (once per document layout).
    static void registerWith(QTextDocument* document);

    QPointF cellBaselineOffset() const { return QPointF(0, -1); }

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument,
                         const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document,
                    int positionInDocument, const QTextFormat& format) override;
};
