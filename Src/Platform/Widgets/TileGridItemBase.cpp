/*
 * Holds the state of one grid item and turns it into widget geometry and painting. The grid frame
 * and the scroll offset are stored separately and both end in applyGeometry(), so scrolling during
 * a frame animation does not disturb the animated value. Two notification observers last as long
 * as the item and change its selection through the virtual setSelected(), as the reset for reuse
 * does.
 */
#include "Platform/Widgets/TileGridItemBase.h"

#include "Platform/NotificationCenter.h"

#include <QtWidgets/QGraphicsOpacityEffect>
#include <cmath>

TileGridItemBase::TileGridItemBase(QWidget* parent) : QWidget(parent)
{
    auto& center = NotificationCenter::defaultCenter();
    // The observers capture a guarded pointer, which reads as null once the item is destroyed.
    QPointer<TileGridItemBase> self(this);
    // Posted by nobody today; kept as the items' half of the grid's protocol.
    m_selectAllToken =
        center.addObserver(QStringLiteral("TileGridSelectAllItems"), [self](const Notification&) {
            if (self)
                self->setSelected(true);
        });
    m_deselectAllToken = center.addObserver(QStringLiteral("TileGridDeSelectAllItems"),
                                            [self](const Notification& note) {
                                                if (!self)
                                                    return;
                                                // A grid's deselect-all must not clear the
                                                // selection of another grid's items.
                                                QObject* sender = note.object.value<QObject*>();
                                                // A notification without a sender object passes this
                                                // test and clears the item whichever grid owns it.
                                                if (sender && sender != self->m_ownerGrid)
                                                    return;
                                                self->setSelected(false);
                                            });
}

TileGridItemBase::~TileGridItemBase()
{
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(m_selectAllToken);
    center.removeObserver(m_deselectAllToken);
}

void TileGridItemBase::setSelected(bool selected)
{
    m_selected = selected;
}

void TileGridItemBase::setHovered(bool hovered)
{
    m_hovered = hovered;
}

// Selection and hover go through their virtual setters, so overrides see the reset too. The
// represented object, frame, opacity and owner grid keep their old values.
void TileGridItemBase::prepareForReuse()
{
    m_index = NotFound;
    setSelected(false);
    m_selectable = true;
    setHovered(false);
}

void TileGridItemBase::setGridFrame(const QRectF& frame)
{
    m_gridFrame = frame;
    applyGeometry();
}

void TileGridItemBase::setGridOffset(double offset)
{
    if (m_gridOffset == offset)
        return;
    m_gridOffset = offset;
    applyGeometry();
}

void TileGridItemBase::applyGeometry()
{
    // A frame at y 450 with offset 200 is shown at y 250.
    const QRectF shown = m_gridFrame.translated(0, -m_gridOffset);
    setGeometry(int(std::lround(shown.x())), int(std::lround(shown.y())),
                int(std::lround(shown.width())), int(std::lround(shown.height())));
}

void TileGridItemBase::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    // The effect costs a render pass per paint, so only a fading item carries one.
    if (opacity >= 1) {
        if (graphicsEffect())
            setGraphicsEffect(nullptr);
        return;
    }
    // The cast also gives null for an effect of another type, which is then replaced.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}
