#pragma once

#include <QtCore/QString>
#include <memory>

class NBMixMsgItem;
using NBMixMsgItemPtr = std::shared_ptr<NBMixMsgItem>;

// One section of a mixed message: 0 text, 1 image, 2 mention.
class NBMixMsgItem
{
public:
    enum Type : quint64 { Text = 0, Image = 1, Mention = 2 };

    quint64 type = Text;
    // The text, the image address or local path, or the mentioned bare JID.
    QString content;

    // The mentioned member's display name: "全体成员" for everybody, else the stored user's
    // nickname; kept once found. Reads the store: never call it inside a store operation.
    QString alertUserName();
    void setAlertUserName(const QString& name) { m_alertUserName = name; }

    QString description() const;

private:
    QString m_alertUserName;
};
