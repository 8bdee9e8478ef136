/*
 * Replaces the caller's string with the stripped copy that NSStringExtension builds.
 */
#include "Base/Category/NSMutableString+Extension.h"

#include "Base/Category/NSString+Extension.h"

namespace NSMutableStringExtension {

void removeWhitespaceAndNewline(QString& text)
{
    text = NSStringExtension::stringByRemovingAllWhitespaceAndNewLine(text);
}

} // namespace NSMutableStringExtension
