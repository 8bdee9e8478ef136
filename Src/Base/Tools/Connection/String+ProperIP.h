#pragma once

#include <QtCore/QString>
#include <functional>

class QObject;

namespace StringProperIP {
// The last IPv6 address a lookup of the host yields for the port, else the host unchanged. A name
// is looked up on the calling thread, which waits for it: never on the main queue.
QString NB_getProperIPWithAddressWithport(const QString& host, quint16 port);
// The same without waiting: a name is looked up off the calling thread, and `done` gets the last
// IPv6 address, else the first address of any family, else the host unchanged, later on the
// thread of `context` (never inside the call, and not at all once `context` is gone).
void NB_getProperIPWithAddressWithport(const QString& host, quint16 port, QObject* context,
                                       std::function<void(const QString& address)> done);
} // namespace StringProperIP
