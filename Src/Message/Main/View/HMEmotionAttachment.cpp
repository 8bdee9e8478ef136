/*
 * Turns an emoticon into the format of an image character and reads its word back from one.
 */
#include "HMEmotionAttachment.h"

void HMEmotionAttachment::setEmotion(const HMEmotionPtr& emotion)
{
    m_emotion = emotion;
    m_directory = emotion ? emotion->picturePath() : QString();
}

QTextImageFormat HMEmotionAttachment::imageFormat(int size) const
{
    QTextImageFormat format;
    format.setName(m_directory);
    format.setWidth(size);
    format.setHeight(size);
    format.setVerticalAlignment(QTextCharFormat::AlignBottom);
    // Without an emotion the property is absent, and chsOfFormat() then returns an empty string.
    if (m_emotion)
        format.setProperty(kEmotionChsProperty, m_emotion->chs);
    return format;
}

QString HMEmotionAttachment::chsOfFormat(const QTextFormat& format)
{
    return format.isImageFormat() ? format.stringProperty(kEmotionChsProperty) : QString();
}
