#pragma once

#include <QtCore/QString>

// One piece of a message text: an emoticon-form word or the text between such words.
class HMRegexResult
{
public:
    QString string;
    // UTF-16 position and length within the whole text.
    qsizetype location = 0;
    qsizetype length = 0;
    bool emotion = false;

    bool isEmotion() const { return emotion; }
};
