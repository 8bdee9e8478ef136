/*
 * Turns layout strings into placed, visible widgets for row views, with image lookup and text
 * measuring beside them.
 */
#include "Contact/CellControls.h"

#include "Base/Tools/LayoutItem.h"
#include "Base/Views/LayoutItemBuilder.h"
#include "Message/Main/View/BundleImageCache.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QLabel>

namespace CellControls {

QList<QWidget*> build(QWidget* parent, const QStringList& items)
{
    QList<QWidget*> controls;
    for (const QString& text : items) {
        const std::optional<LayoutItem> item = LayoutItem::parse(text);
        QWidget* control = item ? LayoutItemBuilder::createControl(*item, nullptr) : nullptr;
        if (!control) {
            // The null entry keeps positions aligned with `items`, so callers can pick controls by
            // index even after a failure.
            controls.append(nullptr);
            continue;
        }
        control->setParent(parent);
        control->setGeometry(item->frame().toRect());
        control->show();
        controls.append(control);
    }
    return controls;
}

QImage image(const QString& name)
{
    return BundleImageCache::image(name);
}

int textWidth(const QLabel* label, const QString& text)
{
    const QFontMetrics metrics(label->font());
    // The box is far wider than any row, so the result can exceed the label's own width;
    // FriendCell caps it.
    return metrics.boundingRect(QRect(0, 0, 100000, label->height()), Qt::AlignLeft, text).width();
}

} // namespace CellControls
