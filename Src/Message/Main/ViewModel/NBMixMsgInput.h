#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

// What the message input holds when the user sends it, run by run from the start: plain text,
// emoticons (by their text name), mentions (by the member's JID) and pictures (by local path).
// The input pane builds it from its document; the view model turns it into a mixed message.
class NBMixMsgInput
{
public:
    enum class Kind { Text, Emotion, Mention, Picture };
    struct Run
    {
        Kind kind = Kind::Text;
        QString text;
    };

    NBMixMsgInput& text(const QString& value) { return add(Kind::Text, value); }
    NBMixMsgInput& emotion(const QString& name) { return add(Kind::Emotion, name); }
    NBMixMsgInput& mention(const QString& jid) { return add(Kind::Mention, jid); }
    NBMixMsgInput& picture(const QString& path) { return add(Kind::Picture, path); }

    QList<Run> runs;

private:
    NBMixMsgInput& add(Kind kind, const QString& value)
    {
        runs.append({kind, value});
        return *this;
    }
};
