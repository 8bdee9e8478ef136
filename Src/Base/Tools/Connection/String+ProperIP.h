#pragma once

#include <QtCore/QString>

namespace StringProperIP {
// The last IPv6 address a lookup of the host yields for the port, else the host unchanged.
QString NB_getProperIPWithAddressWithport(const QString& host, quint16 port);
} // namespace StringProperIP
