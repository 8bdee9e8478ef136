#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QImage>

// The sections of a mixed message as input text: texts and mentions as characters, each image as
// an object replacement character (U+FFFC) with its attachment.
class NBMixMsgContent
{
public:
    struct Attachment
    {
        // Position of the replacement character in `string`.
        qsizetype location = 0;
        // Local file name the address gives.
        QString name;
        // The file the picture was read from (the preferred file name); empty for a missing
        // picture.
        QString path;
        // Null when the file could not be read.
        QImage image;
    };

    static constexpr QChar ObjectReplacement = QChar(0xFFFC);

    QString string;
    QList<Attachment> attachments;
};
