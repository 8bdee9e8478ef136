/*
 * Picks single facts out of an answer IQ: its payload, its error, a status or one field's text.
 * The functions keep no state and can be called in any order. Most start from the payload, the
 * first child, and step to its last child or down a chain of single children, while the error
 * readers search the IQ's children by name. Each step tests for null, so a missing element ends in
 * an empty text, a null pointer or false.
 */
#include "Base/Tools/Requests/ReplyReaders.h"

#include "Base/Tools/Requests/TablePayload.h"
#include "Platform/XMLElement.h"

namespace {

const QString StanzaNs = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

// The literal text "(null)" counts as missing too, so it never ends up as an error text.
bool absent(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("(null)");
}

XMLElementPtr lastChild(const XMLElementPtr& element)
{
    return element && !element->children().isEmpty() ? element->children().last() : XMLElementPtr();
}

XMLElementPtr errorOf(const XMLElementPtr& iq)
{
    if (!iq)
        return nullptr;
    // The error is searched by name because an XMPP error answer may repeat the request's payload
    // ahead of it.
    for (const XMLElementPtr& child : iq->children()) {
        if (child->name() == QLatin1String("error"))
            return child;
    }
    return nullptr;
}

} // namespace

XMLElementPtr ReplyReaders::payload(const XMLElementPtr& iq)
{
    return iq && !iq->children().isEmpty() ? iq->children().first() : XMLElementPtr();
}

AppError ReplyReaders::parseErrorCode(const XMLElementPtr& iq)
{
    // Without an error element the caller gets this default-constructed value.
    AppError error;
    const XMLElementPtr element = errorOf(iq);
    if (!element)
        return error;
    error.code = element->attribute(QStringLiteral("code"));
    error.text = element->attribute(QStringLiteral("text"));
    error.status = element->attribute(QStringLiteral("status"));
    // An error holding only an item-not-found child gives errorString "item-not-found"; one
    // without children falls back to its "desp" attribute.
    const XMLElementPtr condition = lastChild(element);
    if (condition && !absent(condition->name())) {
        error.errorString = condition->name();
    } else {
        const QString desp = element->attribute(QStringLiteral("desp"));
        error.errorString = absent(desp) ? QString() : desp;
    }
    return error;
}

bool ReplyReaders::parseIsCancelErrorIQ(const XMLElementPtr& iq)
{
    if (!iq || iq->attribute(QStringLiteral("type")) != QLatin1String("error"))
        return false;
    const XMLElementPtr element = errorOf(iq);
    if (!element || element->attribute(QStringLiteral("type")) != QLatin1String("cancel"))
        return false;
    // The namespace decides, not the condition's name, so any standard condition in first place
    // counts.
    return !element->children().isEmpty() && element->children().first()->xmlns() == StanzaNs;
}

QString ReplyReaders::findChildFrom(const XMLElementPtr& iq, const QString& key,
                                    const QString& value)
{
    XMLElementPtr current = payload(iq);
    // Wrappers are skipped until an element has no child or several. For a query holding one x
    // with two fields, the descent stops at x and the fields are compared below.
    while (current && current->children().size() == 1)
        current = current->children().first();
    if (!current)
        return {};
    for (const XMLElementPtr& child : current->children()) {
        // Testing for the attribute first keeps an element without it from matching an empty
        // `value`. The first match settles the result, even when it has no child and the text is
        // empty.
        if (child->hasAttribute(key) && child->attribute(key) == value) {
            const XMLElementPtr last = lastChild(child);
            return last ? last->stringValue() : QString();
        }
    }
    return {};
}

bool ReplyReaders::parseValidateAccountFirstLaunch(const XMLElementPtr& iq)
{
    return findChildFrom(iq, QStringLiteral("var"), QStringLiteral("initialPassword")) ==
           QLatin1String("yes");
}

QString ReplyReaders::registerStatus(const XMLElementPtr& iq)
{
    const XMLElementPtr last = lastChild(payload(iq));
    return last ? last->attribute(QStringLiteral("status")) : QString();
}

QString ReplyReaders::registerCode(const XMLElementPtr& iq)
{
    const XMLElementPtr last = lastChild(payload(iq));
    return last ? last->attribute(QStringLiteral("code")) : QString();
}

QString ReplyReaders::bindPhoneStatus(const XMLElementPtr& iq)
{
    const XMLElementPtr element = payload(iq);
    return element ? element->attribute(QStringLiteral("status")) : QString();
}

QString ReplyReaders::registerProfileId(const XMLElementPtr& iq)
{
    const XMLElementPtr item = lastChild(payload(iq));
    if (!item)
        return {};
    const QString status = item->attribute(QStringLiteral("status"));
    // The result is either a user name or a status code, so the caller has to tell them apart:
    // status "409" returns "409". A "200" without rows returns an empty text.
    if (status != QLatin1String("200"))
        return status;
    const XMLElementPtr table = item->children().isEmpty() ? nullptr : item->children().first();
    const QList<QVariantMap> rows = TablePayload::rows(table);
    return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("user-name")).toString();
}

QString ReplyReaders::serverTimeText(const XMLElementPtr& iq)
{
    if (!iq)
        return {};
    for (const XMLElementPtr& child : iq->children()) {
        if (child->name() == QLatin1String("error"))
            continue;
        // The first child that is no error settles the result; if it has no item, later children
        // are not tried.
        const XMLElementPtr item = child->elementForName(QStringLiteral("item"));
        return item ? item->attribute(QStringLiteral("value")) : QString();
    }
    return {};
}
