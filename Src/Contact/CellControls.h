#pragma once

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtGui/QImage>

class QLabel;
class QWidget;

// Helpers of the contact lists' row views, which place their controls from the top edge.
namespace CellControls {

// Builds the controls of `items` into `parent`; an item's second number is its top, as in a
// flipped view. One control per item, in order (none for an item that is not understood).
QList<QWidget*> build(QWidget* parent, const QStringList& items);
// The bundle image of that name (cached).
QImage image(const QString& name);
// The width of `text` in the label's font, laid out in a box of the label's height.
int textWidth(const QLabel* label, const QString& text);

} // namespace CellControls
