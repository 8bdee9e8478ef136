#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// The pieces every request template is filled with: values escaped for XML, character-data
// sections that cannot be closed early, and table rows whose values cannot shift a column.
class RequestText
{
public:
    // & < > ' " as entities, so the server reads the caller's text back unchanged; characters
    // XML cannot carry are dropped, so that no pasted text makes the request unreadable.
    static QString escape(const QString& text);
    // "<![CDATA[…]]>" around the text; a "]]>" inside it is split across two sections, and
    // characters XML cannot carry are dropped.
    static QString cdata(const QString& text);
    // One value of a table row: escaped, and a "," (which the table form cannot carry) becomes
    // the full-width "，".
    static QString tableValue(const QString& text);
    // "<h>…</h>" and "<r>…</r>" of one table; the column names are written as given.
    static QString table(const QString& header, const QList<QStringList>& rows);
};
