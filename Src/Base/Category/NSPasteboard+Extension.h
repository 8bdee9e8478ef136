#pragma once

#include <QtCore/QVariant>

class QObject;

// A tag object attached to a pasteboard (the clipboard, or any QObject standing for one).
namespace NSPasteboardExtension {

inline constexpr char kTagKey[] = "<-TagObjKEY->";

QVariant type(const QObject* pasteboard);
// An invalid tag is ignored and leaves the tag as it was.
void setType(QObject* pasteboard, const QVariant& tag);

} // namespace NSPasteboardExtension
