#pragma once

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"

#include <memory>

class MsgUserUnionObject;
using MsgUserUnionObjectPtr = std::shared_ptr<MsgUserUnionObject>;

// A message with a user record: the peer in search results, the real sender in group lists.
class MsgUserUnionObject
{
public:
    static MsgUserUnionObjectPtr unionWithMessage(AppMessagePtr message, AppUserPtr user);

    AppMessagePtr message;
    AppUserPtr user;
};
