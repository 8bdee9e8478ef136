/*
 * Pairs a message with a user; neither pointer is checked, so either may be null.
 */
#include "Base/Model/MsgUserUnionObject.h"

MsgUserUnionObjectPtr MsgUserUnionObject::unionWithMessage(AppMessagePtr message, AppUserPtr user)
{
    auto pair = std::make_shared<MsgUserUnionObject>();
    pair->message = std::move(message);
    pair->user = std::move(user);
    return pair;
}
