#pragma once

#include <QtCore/QString>

// The lock a settings file is written under: QSettings takes "<file>.lock" (a QLockFile) for each
// write and waits for it without end. QLockFile removes a lock whose process is gone only after it
// has written a second lock file beside it, which a full disk refuses: a lock a killed process
// left would then be waited for for ever. The program holds its data folder alone, so a lock here
// that no living process of this machine holds is stale; it is unlinked directly, which needs no
// room.
namespace SettingsLock {

// Unlinks the lock files beside `settingsPath` that a gone process left.
void removeLeft(const QString& settingsPath);
// Whether the lock of `settingsPath` is free now or within `timeoutMs`, removing left locks
// meanwhile: a write then takes it at once, or fails at once where it cannot be written.
bool isFree(const QString& settingsPath, int timeoutMs);

} // namespace SettingsLock
