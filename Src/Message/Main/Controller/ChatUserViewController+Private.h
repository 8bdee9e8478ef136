#pragma once

// What the files of the conversation list pane share.

#include "Message/Main/Controller/ChatUserViewController.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QVariantMap>

namespace ChatUserPane {

// The tags that tell the main list's table from the sub-list's.
inline constexpr int kMainTag = 1;
inline constexpr int kSubTag = 2;

inline void post(const QString& name, const QVariantMap& userInfo = {})
{
    NotificationCenter::defaultCenter().post(name, {}, userInfo);
}

} // namespace ChatUserPane
