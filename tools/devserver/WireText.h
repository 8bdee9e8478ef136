#pragma once

// The escaping and reading of values that the server's services share.

#include "Platform/XMLElement.h"

#include <QtCore/QString>

namespace WireText {

// A value placed in element text or in an attribute in either quote.
inline QString esc(const QString& text)
{
    return text.toHtmlEscaped().replace(u'\'', QLatin1String("&apos;"));
}

inline QString bareOf(const QString& jid)
{
    return jid.section(u'/', 0, 0);
}

// The text of the first child of that name, empty when there is none.
inline QString childText(const XMLElementPtr& element, const QString& name)
{
    const XMLElementPtr child = element ? element->elementForName(name) : nullptr;
    return child ? child->stringValue() : QString();
}

} // namespace WireText
