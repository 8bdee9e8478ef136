#pragma once

#include "Base/Model/AttributedString.h"

#include <QtCore/QString>
#include <memory>
#include <optional>

// What every addressable peer shares: a person, a group or a phone-book contact.
class NBUserBase
{
public:
    virtual ~NBUserBase() = default;

    QString Jid;
    QString introduction;
    QString eTag;
    int memberCount = 0;
    bool isMsgNoticed = false;
    bool hasMsgHistory = false;
    qint64 maxMsgIDFromNet = 0;
    bool isSelected = false;
    bool isSelectAble = false;
    std::optional<AttributedString> atributeStr;
    std::optional<AttributedString> numberAtributeStr;

protected:
    NBUserBase() = default;
};

using NBUserBasePtr = std::shared_ptr<NBUserBase>;
