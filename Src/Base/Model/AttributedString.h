#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

// A text with coloured ranges (UTF-16 positions), used for search highlights.
class AttributedString
{
public:
    struct Run
    {
        qsizetype location = 0;
        qsizetype length = 0;
        quint32 rgba = 0;
    };

    AttributedString() = default;
    explicit AttributedString(const QString& text) : string(text) {}

    QString string;
    QList<Run> runs;
};
