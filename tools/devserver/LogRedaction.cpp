/*
 * Masks secrets by pattern, without parsing the XML, so a stanza may stand among other words in
 * the line. Four passes run in turn, each on the result of the one before: elements, attributes,
 * form fields and table columns. They share one list of names, so a name added there is covered in
 * all four forms.
 */
#include "LogRedaction.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <functional>

namespace {

// Used for table cells only; the other passes spell the same stars in their replacement text, so a
// new mask must be changed there too.
const QString kMask = QStringLiteral("***");

QString secretAlternatives()
{
    // The list goes into patterns and is also split at "|" for isSecretName, so names must be
    // lower case and free of pattern signs. A capturing group here would shift the numbered
    // captures.
    return QStringLiteral("password|old-password|newpassword|pwd|vc|verificationcode|token|"
                          "token-result|token-response|sequence-id|sign|call-orgpwd|callkey|"
                          "upload-token|key-code");
}

// <name …>text</name>, the text only: a token result that holds a refusal keeps it.
QString maskElements(QString line)
{
    // A name must be followed by white space or the closing bracket, so "token" does not match the
    // start of a longer name.
    static const QRegularExpression element(
        QStringLiteral("<(%1)(\\s[^>]*)?>[^<]*</\\1>").arg(secretAlternatives()),
        QRegularExpression::CaseInsensitiveOption);
    return line.replace(element, QStringLiteral("<\\1\\2>***</\\1>"));
}

QString maskAttributes(QString line)
{
    // There is one pattern for each quote sign, so a value may hold the other sign. The white
    // space in front keeps "my-token" from counting as "token".
    static const QRegularExpression single(
        QStringLiteral("(\\s(?:%1)\\s*=\\s*)'[^']*'").arg(secretAlternatives()),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dbl(
        QStringLiteral("(\\s(?:%1)\\s*=\\s*)\"[^\"]*\"").arg(secretAlternatives()),
        QRegularExpression::CaseInsensitiveOption);
    line.replace(single, QStringLiteral("\\1'***'"));
    return line.replace(dbl, QStringLiteral("\\1\"***\""));
}

// Every match of `pattern` in `text` replaced with what `with` makes of it.
QString replaceEach(const QString& text, const QRegularExpression& pattern,
                    const std::function<QString(const QRegularExpressionMatch&)>& with)
{
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last) + with(m);
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

// <field var='newpassword'>…<value>secret</value>…</field>
QString maskFields(const QString& line)
{
    // The shortest match ends at the first closing tag, so a harmless field after a secret one
    // keeps its value.
    static const QRegularExpression field(
        QStringLiteral("<field\\s[^>]*var\\s*=\\s*(['\"])(?:%1)\\1[^>]*>.*?</field>")
            .arg(secretAlternatives()),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression value(QStringLiteral("(<value(?:\\s[^>]*)?>)[^<]*(</value>)"));
    return replaceEach(line, field, [](const QRegularExpressionMatch& m) {
        return m.captured().replace(value, QStringLiteral("\\1***\\2"));
    });
}

// <h>a,password</h><r>1,secret</r><r>…</r>: the values of the secret columns in every row.
QString maskTables(const QString& line)
{
    static const QRegularExpression table(QStringLiteral("<h>([^<]*)</h>((?:\\s*<r>[^<]*</r>)*)"));
    static const QRegularExpression row(QStringLiteral("<r>([^<]*)</r>"));
    return replaceEach(line, table, [](const QRegularExpressionMatch& m) -> QString {
        QList<int> secret;
        const QStringList columns = m.captured(1).split(QLatin1Char(','));
        for (int i = 0; i < columns.size(); ++i) {
            if (LogRedaction::isSecretName(columns.at(i).trimmed()))
                secret.append(i);
        }
        // Capture positions count from the start of the whole text, so the match's own start is
        // taken off to get the header's length.
        const QString header = m.captured().left(m.capturedStart(2) - m.capturedStart());
        if (secret.isEmpty())
            return m.captured();
        return header +
               replaceEach(m.captured(2), row, [&](const QRegularExpressionMatch& r) -> QString {
                   QStringList values = r.captured(1).split(QLatin1Char(','));
                   for (int i : std::as_const(secret)) {
                       // Cells are found by position: the header "a,password" marks index 1, so
                       // the row "1,secret" becomes "1,***". A row too short to have that cell is
                       // left alone.
                       if (i < values.size())
                           values[i] = kMask;
                   }
                   return QStringLiteral("<r>") + values.join(QLatin1Char(',')) +
                          QStringLiteral("</r>");
               });
    });
}

} // namespace

namespace LogRedaction {

bool isSecretName(const QString& name)
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const QString& n : secretAlternatives().split(QLatin1Char('|')))
            set.insert(n);
        return set;
    }();
    return names.contains(name.toLower());
}

QString masked(QString line)
{
    if (!line.contains(QLatin1Char('<')))
        return line;
    return maskTables(maskFields(maskAttributes(maskElements(std::move(line)))));
}

} // namespace LogRedaction
