#pragma once

#include <QtCore/QList>
#include <QtCore/QStringList>

class LayoutItem;
class LayoutResponse;
class QWidget;

// Turns layout item strings into the controls of a window.
class LayoutItemBuilder
{
public:
    // For each item in order: builds its control, places it in `parent` (converting the item's
    // lower-left frame) and appends it to `controls`. Items that are not understood make nothing.
    // `response` (not owned) receives the buttons' actions and, for text fields that ask, the
    // edits; it must outlive the controls, or be a QObject, which is then checked.
    static void createControls(QWidget* parent, QList<QWidget*>& controls, const QStringList& items,
                               LayoutResponse* response);
    // One control, or nothing; not yet placed.
    static QWidget* createControl(const LayoutItem& item, LayoutResponse* response);

    // The tag of a control made from an item (buttons and tagged text fields), else 0.
    static int tagOf(const QWidget* control);
};
