/*
 * Walks the XML once as a stream and collects the string pairs of each dictionary lying directly
 * in an array. Position is known from a depth counter alone, so every start and end of an element
 * must be counted exactly once.
 */
#include "EmotionPlist.h"

#include <QtCore/QFile>
#include <QtCore/QXmlStreamReader>

QList<EmotionPlist::Entry> EmotionPlist::read(QIODevice& device)
{
    QList<Entry> entries;
    QXmlStreamReader xml(&device);
    // Depth of the array being read, 0 outside one. In plist, array, dict, key the depths are 1,
    // 2, 3, 4, so dictionaries are taken at arrayDepth + 1 and their keys and values at arrayDepth
    // + 2.
    int arrayDepth = 0;
    int depth = 0;
    bool inDict = false;
    Entry entry;
    QString key;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            continue;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = xml.name();
            if (name == QLatin1String("array") && arrayDepth == 0) {
                arrayDepth = depth;
            } else if (name == QLatin1String("dict") && arrayDepth && depth == arrayDepth + 1) {
                inDict = true;
                entry.clear();
                key.clear();
            } else if (inDict && depth == arrayDepth + 2) {
                if (name == QLatin1String("key")) {
                    key = xml.readElementText();
                    // readElementText() has already consumed the end tag, so the branch for end
                    // elements will not count it.
                    --depth;
                } else if (name == QLatin1String("string")) {
                    const QString value = xml.readElementText();
                    --depth;
                    if (!key.isEmpty())
                        entry.insert(key, value);
                    key.clear();
                } else {
                    // Forgets the key of a skipped value; otherwise the next string could be
                    // stored under it.
                    key.clear();
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (inDict && depth == arrayDepth + 1 && xml.name() == QLatin1String("dict")) {
                entries.append(entry);
                inDict = false;
            }
            if (depth == arrayDepth)
                arrayDepth = 0;
            --depth;
        }
    }
    // A broken or truncated document drops even the entries already complete.
    if (xml.hasError())
        return {};
    return entries;
}

QList<EmotionPlist::Entry> EmotionPlist::readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return read(file);
}
