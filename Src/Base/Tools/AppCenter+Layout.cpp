/*
 * Finds bracketed codes in a text and supplies the web base address, which a non-empty HtmlHttp
 * setting overrides.
 */
#include "Base/Tools/AppCenter.h"

#include "Platform/UserDefaults.h"

#include <QtCore/QRegularExpression>

QList<QString> AppCenter::regex(const QString& text)
{
    // Brackets are barred inside a match, so "[[a]" gives "[a]"; an empty "[]" matches too. The
    // results keep their brackets.
    static const QRegularExpression emoticonCode(QStringLiteral("\\[([^\\[\\]]*)\\]"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QList<QString> matches;
    QRegularExpressionMatchIterator it = emoticonCode.globalMatch(text);
    while (it.hasNext())
        matches << it.next().captured(0);
    return matches;
}

QString AppCenter::getHtmlHttp()
{
    const QString value = UserDefaults::standard().stringForKey(QStringLiteral("HtmlHttp"));
    return value.isEmpty() ? QStringLiteral("http://www.q") : value;
}
