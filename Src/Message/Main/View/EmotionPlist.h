#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

class QIODevice;

// Reads the emoticon table's property list: an array of dictionaries whose values are strings.
// Other value kinds are skipped; a file that is no such list gives nothing.
class EmotionPlist
{
public:
    using Entry = QMap<QString, QString>;
    static QList<Entry> read(QIODevice& device);
    static QList<Entry> readFile(const QString& path);
};
