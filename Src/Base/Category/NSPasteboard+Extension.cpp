/*
 * Keeps one tag per object in a Qt property; a null object, or one without a tag, reads as an
 * invalid QVariant.
 */
#include "Base/Category/NSPasteboard+Extension.h"

#include <QtCore/QObject>

namespace NSPasteboardExtension {

QVariant type(const QObject* pasteboard)
{
    return pasteboard ? pasteboard->property(kTagKey) : QVariant();
}

void setType(QObject* pasteboard, const QVariant& tag)
{
    if (pasteboard && tag.isValid())
        pasteboard->setProperty(kTagKey, tag);
}

} // namespace NSPasteboardExtension
