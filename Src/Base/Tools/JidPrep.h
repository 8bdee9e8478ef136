#pragma once

#include <QtCore/QString>
#include <optional>

// XMPP string preparation (nodeprep, nameprep, resourceprep) and JID assembly. A part that the
// profiles refuse gives no value at all, never a half-prepared text.
namespace JidPrep {

std::optional<QString> nodeprep(const QString& node);
std::optional<QString> nameprep(const QString& domain);
std::optional<QString> resourceprep(const QString& resource);

// "node@domain/resource"; an empty node or resource is left out. None when any part is refused
// or the domain is empty.
std::optional<QString> jid(const QString& node, const QString& domain,
                           const QString& resource = QString());

} // namespace JidPrep
