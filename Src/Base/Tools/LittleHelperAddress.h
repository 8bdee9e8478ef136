#pragma once

#include <QtCore/QString>

// The little helper's address, one rule for every part of the program: "sec", a dot and the
// service domain ("sec.q" with the default domain).
namespace LittleHelperAddress {

QString jid();
// True when the bare form of `jid` (its resource dropped) is the helper's address.
bool isHelper(const QString& jid);

} // namespace LittleHelperAddress
