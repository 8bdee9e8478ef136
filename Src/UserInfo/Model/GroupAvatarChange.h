#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>

class AppGroup;

// A group's new avatar: asked of the group service first; only once it agreed, the group, its
// peer record, the directory cache and the pages showing it take the address.
namespace GroupAvatarChange {

// `done` runs on the main thread with the outcome.
void send(const std::shared_ptr<AppGroup>& group, const QString& address,
          std::function<void(bool ok)> done);
// The local part alone, after the server agreed.
void apply(const std::shared_ptr<AppGroup>& group, const QString& address);

} // namespace GroupAvatarChange
