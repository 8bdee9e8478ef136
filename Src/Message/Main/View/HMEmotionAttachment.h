#pragma once

#include "HMEmotion.h"

#include <QtGui/QTextImageFormat>

// One emoticon inside a text: an image character whose picture is the emoticon's file and which
// carries the emoticon's text form, so that copying and sending write the word back.
class HMEmotionAttachment
{
public:
    // The text format property that holds the emoticon's simplified form.
    static constexpr int kEmotionChsProperty = QTextFormat::UserProperty + 10;

    HMEmotionPtr emotion() const { return m_emotion; }
    // Also sets `directory` to the picture's full path.
    void setEmotion(const HMEmotionPtr& emotion);
    QString directory() const { return m_directory; }
    void setDirectory(const QString& directory) { m_directory = directory; }

    // The image character's format: named after the picture file, `size` pixels square.
    QTextImageFormat imageFormat(int size) const;
    // The simplified form an image character carries, empty for any other character.
    static QString chsOfFormat(const QTextFormat& format);

private:
    HMEmotionPtr m_emotion;
    QString m_directory;
};
