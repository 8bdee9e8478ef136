#pragma once

#include <QtCore/QString>
#include <memory>

class HMEmotion;
using HMEmotionPtr = std::shared_ptr<HMEmotion>;

// One emoticon of the table: its text forms, its pictures and the folder that holds them.
class HMEmotion
{
public:
    // The simplified form, brackets included; what message text carries.
    QString chs;
    // The traditional form, which the lookup also accepts.
    QString cht;
    // The still picture among the named images (the picker grid).
    QString png;
    // The picture shown inside texts, a file in `directory`.
    QString gif;
    QString code;
    QString directory;

    // By code when this record has one, else by all four names (an empty name equals nothing).
    bool isEqual(const HMEmotion& other) const;
    QString description() const;
    // `directory` and `gif` joined: the picture shown inside texts.
    QString picturePath() const;
};
