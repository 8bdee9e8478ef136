#pragma once

#include "Base/Model/AppUser.h"

#include <memory>

// One mention in the message input.
class AtObj
{
public:
    struct Range
    {
        quint64 location = 0;
        quint64 length = 0;
    };

    AppUserPtr user;
    qint64 userIndex = 0;
    Range range;
};

using AtObjPtr = std::shared_ptr<AtObj>;
