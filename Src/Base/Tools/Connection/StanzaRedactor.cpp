#include "Base/Tools/Connection/StanzaRedactor.h"

#include "Platform/XMLElement.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringList>

namespace {

const QString Mask = QStringLiteral("***");

// A table column whose values a log line leaves out: the secrets, and the mobile number (a
// search by number would otherwise log the number asked for).
bool isMaskedColumn(const QString& column)
{
    return StanzaRedactor::isSecretName(column) ||
           column.compare(QLatin1String("mobile"), Qt::CaseInsensitive) == 0;
}

// A people search takes a number in its name column ("%13912345678%"): a value there that
// holds a run of seven digits or more is left out too.
bool isNameColumn(const QString& column)
{
    return column.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0;
}

bool holdsNumber(const QString& value)
{
    static const QRegularExpression number(QStringLiteral("[0-9]{7,}"));
    return value.contains(number);
}

// The column positions of a table header whose values are masked; a name column counts when
// one of the rows holds a number there.
QList<int> maskedColumns(const XMLElementPtr& table, const XMLElementPtr& header)
{
    const QStringList columns = header->stringValue().split(QLatin1Char(','));
    QList<int> masked;
    for (int i = 0; i < columns.size(); ++i) {
        const QString column = columns.at(i).trimmed();
        if (isMaskedColumn(column)) {
            masked.append(i);
            continue;
        }
        if (!isNameColumn(column))
            continue;
        for (const XMLElementPtr& row : table->elementsForName(QStringLiteral("r"))) {
            const QStringList values = row->stringValue().split(QLatin1Char(','));
            if (i < values.size() && holdsNumber(values.at(i))) {
                masked.append(i);
                break;
            }
        }
    }
    return masked;
}

void redact(const XMLElementPtr& element)
{
    for (const auto& attribute : element->attributes()) {
        if (StanzaRedactor::isSecretName(attribute.first))
            element->setAttribute(attribute.first, Mask);
    }
    // A token result: its text is the encrypted grant; a refusal's code stays readable.
    if (element->name() == QLatin1String("token-result")) {
        if (element->children().isEmpty()) {
            element->setStringValue(Mask);
            return;
        }
    } else if (StanzaRedactor::isSecretName(element->name())) {
        element->setStringValue(Mask);
        return;
    }
    // A form field named for a secret ("newpassword", "verificationcode"): mask its values.
    if (element->name() == QLatin1String("field") &&
        StanzaRedactor::isSecretName(element->attribute(QStringLiteral("var")))) {
        for (const XMLElementPtr& value : element->children())
            value->setStringValue(Mask);
        return;
    }
    // A table: mask the values of the masked columns in every row.
    if (const XMLElementPtr header = element->elementForName(QStringLiteral("h"))) {
        const QList<int> secret = maskedColumns(element, header);
        if (!secret.isEmpty()) {
            for (const XMLElementPtr& row : element->elementsForName(QStringLiteral("r"))) {
                QStringList values = row->stringValue().split(QLatin1Char(','));
                for (int i : secret) {
                    if (i < values.size())
                        values[i] = Mask;
                }
                row->setStringValue(values.join(QLatin1Char(',')));
            }
        }
    }
    for (const XMLElementPtr& child : element->children())
        redact(child);
}

// True when redact() would change something in the element or below it.
bool holdsSecret(const XMLElementPtr& element)
{
    for (const auto& attribute : element->attributes()) {
        if (StanzaRedactor::isSecretName(attribute.first))
            return true;
    }
    if (element->name() == QLatin1String("token-result") ||
        StanzaRedactor::isSecretName(element->name()))
        return true;
    if (element->name() == QLatin1String("field") &&
        StanzaRedactor::isSecretName(element->attribute(QStringLiteral("var"))))
        return true;
    if (const XMLElementPtr header = element->elementForName(QStringLiteral("h"))) {
        if (!maskedColumns(element, header).isEmpty())
            return true;
    }
    for (const XMLElementPtr& child : element->children()) {
        if (holdsSecret(child))
            return true;
    }
    return false;
}

} // namespace

bool StanzaRedactor::isSecretName(const QString& name)
{
    static const QSet<QString> names{
        QStringLiteral("password"),     QStringLiteral("old-password"),
        QStringLiteral("newpassword"),  QStringLiteral("pwd"),
        QStringLiteral("vc"),           QStringLiteral("verificationcode"),
        QStringLiteral("token"),        QStringLiteral("sequence-id"),
        QStringLiteral("sign"),         QStringLiteral("call-orgpwd"),
        QStringLiteral("callkey"),      QStringLiteral("token-response"),
        QStringLiteral("upload-token"), QStringLiteral("key-code")};
    return names.contains(name.toLower());
}

QString StanzaRedactor::format(const XMLElementPtr& element)
{
    if (!element)
        return QStringLiteral("(none)");
    // Most stanzas hold no secret: they are written as they are, without a copy.
    if (!holdsSecret(element))
        return element->compactXMLString();
    // Work on a copy: the caller's element is sent or handled as it is.
    const XMLElementPtr copy = XMLElement::parse(element->compactXMLData());
    if (!copy)
        return QStringLiteral("<%1/>").arg(element->name());
    redact(copy);
    return copy->compactXMLString();
}

QString StanzaRedactor::redactText(const QString& text)
{
    static const QRegularExpression pair(
        QStringLiteral("(^|[^A-Za-z0-9_-])([A-Za-z0-9_-]+)=([^&\\s\"'<>]*)"));
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = pair.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!isSecretName(match.captured(2)) || match.capturedLength(3) == 0)
            continue;
        out += QStringView(text).mid(last, match.capturedStart(3) - last);
        out += Mask;
        last = match.capturedEnd(3);
    }
    out += QStringView(text).mid(last);
    return out;
}
