#pragma once

#include <QtCore/QString>

namespace NSMutableStringExtension {

// Removes, in place, every white-space and line-break character.
void removeWhitespaceAndNewline(QString& text);

} // namespace NSMutableStringExtension
