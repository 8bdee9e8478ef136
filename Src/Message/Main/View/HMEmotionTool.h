#pragma once

#include "HMEmotion.h"

#include <QtCore/QList>

// The emoticon table of the bundle ("image.plist"), read once per process.
class HMEmotionTool
{
public:
    // The folder inside the bundle that holds the table and the pictures.
    static QString resourceFolder();
    static const QList<HMEmotionPtr>& defaultEmotions();
    // The first record whose simplified or traditional form is exactly `desc`; none for none.
    static HMEmotionPtr emotionWithDesc(const QString& desc);
    // A table read from another file, for callers that bring their own.
    static QList<HMEmotionPtr> emotionsFromFile(const QString& path, const QString& directory);
};
