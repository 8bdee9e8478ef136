/*
 * Picks a command class by the "value" attribute of an item and gives the subclasses their shared
 * parts: reading "params" children and building the result item. The id read in the constructor is
 * written back into that result.
 */
#include "Base/Tools/Connection/NBCommandBase.h"

#include "Base/Tools/Connection/NBLogCollectionCommand.h"
#include "Base/Tools/Connection/NBRecallMsgCommand.h"
#include "Base/Tools/Requests/RequestText.h"
#include "Platform/XMLElement.h"

NBCommandPtr NBCommandBase::NBCommandWithElement(const XMLElementPtr& item)
{
    const QString value = item ? item->attribute(QStringLiteral("value")) : QString();
    if (value == QLatin1String("message-recall"))
        return std::make_shared<NBRecallMsgCommand>(item);
    if (value == QLatin1String("log-collection"))
        return std::make_shared<NBLogCollectionCommand>(item);
    return nullptr;
}

NBCommandBase::NBCommandBase(const XMLElementPtr& item)
    : commandId(item ? item->attribute(QStringLiteral("id")) : QString())
{}

void NBCommandBase::executeWithCompleteHandle(CompleteHandle handle)
{
    if (handle)
        handle(nullptr);
}

// The first child with the name wins; later duplicates are ignored.
QString NBCommandBase::param(const XMLElementPtr& item, const QString& name)
{
    if (!item)
        return {};
    for (const XMLElementPtr& child : item->elementsForName(QStringLiteral("params"))) {
        if (child->attribute(QStringLiteral("name")) == name)
            return child->stringValue();
    }
    return {};
}

// The id comes from the item and is escaped before it enters the markup; `value` is inserted as it
// is, so callers pass text that needs no escaping. One arg() call fills the three places, so a
// "%2" inside the id stays as text.
XMLElementPtr NBCommandBase::resultItem(const QString& value, int blanks) const
{
    return XMLElement::parse(
        QStringLiteral("<item id = '%1' name='command-name' value='%2' "
                       "oper-status='1'>%3</item>")
            .arg(RequestText::escape(commandId), value, QString(blanks, QLatin1Char(' '))));
}
