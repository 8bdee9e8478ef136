#pragma once

#include <QtCore/QString>
#include <memory>

class DevServer;
class XMPPStream;

namespace TestSupport {

// A bare stream of its own signed in to `server` as a second client would be, or null when its
// socket or its sign-in did not come within 10 s each.
std::unique_ptr<XMPPStream> signInStream(const DevServer& server, const QString& phone,
                                         const QString& password);

} // namespace TestSupport
