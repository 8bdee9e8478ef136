#pragma once

#include <QtCore/QString>

// The presence dot of the contact rows. Presence texts carry device and state names that the
// server chose, so they pick a picture from a fixed table and never name a file themselves.
namespace PresenceImage {

// The bundle image for a presence text ("[离线]", "[iPhone在线]", "[mac]" …); empty for none.
QString nameForStatusText(const QString& statusText);

} // namespace PresenceImage
