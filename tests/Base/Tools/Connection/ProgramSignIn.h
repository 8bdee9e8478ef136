#pragma once

#include "Base/Tools/Connection/XMPPManager.h"
#include "support/TestSupport.h"

#include <optional>

// True once the program's own sign-in as `phone` answered yes, within 15 s.
inline bool connectProgram(const QString& phone, const QString& password)
{
    std::optional<bool> result;
    XMPPManager::sharedInstance().connectWithUserName(phone, password,
                                                      [&](bool ok, const Error&) { result = ok; });
    return TestSupport::waitUntil([&] { return result.has_value(); }, 15000) && *result;
}
