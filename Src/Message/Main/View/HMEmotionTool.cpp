/*
 * Loads the emoticon table from the bundled property list on first use and finds emoticons by
 * their text form. Later lookups share that one list, so the records they return are shared too.
 */
#include "HMEmotionTool.h"

#include "EmotionPlist.h"

#include <QtCore/QDir>

// Outside every namespace, as the registration macro requires; the pictures are rendered at build
// time into a resource file of their own.
static void initResources()
{
    Q_INIT_RESOURCE(emoticons);
}

QString HMEmotionTool::resourceFolder()
{
    return QStringLiteral(":/emoticons");
}

QList<HMEmotionPtr> HMEmotionTool::emotionsFromFile(const QString& path, const QString& directory)
{
    QList<HMEmotionPtr> emotions;
    for (const EmotionPlist::Entry& entry : EmotionPlist::readFile(path)) {
        auto emotion = std::make_shared<HMEmotion>();
        // A key absent from the entry leaves the field empty.
        emotion->chs = entry.value(QStringLiteral("chs"));
        emotion->cht = entry.value(QStringLiteral("cht"));
        emotion->png = entry.value(QStringLiteral("png"));
        emotion->gif = entry.value(QStringLiteral("gif"));
        emotion->code = entry.value(QStringLiteral("code"));
        emotion->directory = directory;
        emotions.append(emotion);
    }
    return emotions;
}

const QList<HMEmotionPtr>& HMEmotionTool::defaultEmotions()
{
    // Initialised once, on the first call. The resources must be registered before the list is
    // read, because its path lies inside them.
    static const QList<HMEmotionPtr> table = [] {
        initResources();
        return emotionsFromFile(resourceFolder() + QStringLiteral("/image.plist"),
                                resourceFolder());
    }();
    return table;
}

HMEmotionPtr HMEmotionTool::emotionWithDesc(const QString& desc)
{
    // A record lacking one of its forms holds an empty string, which an empty search would match.
    if (desc.isEmpty())
        return nullptr;
    for (const HMEmotionPtr& emotion : defaultEmotions()) {
        if (emotion->chs == desc || emotion->cht == desc)
            return emotion;
    }
    return nullptr;
}
