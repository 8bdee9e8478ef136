#include "Base/Model/AppMessage.h"
#include "FuzzSupport.h"
#include "Platform/XMLElement.h"
#include "core/MessageChecks.h"

#include <cstdlib>

// A message stanza as the network delivers it, read into a record as the inbound handling and
// the history do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureSignedInUser();
    const XMLElementPtr stanza = XMLElement::parse(fuzzBytes(data, size));
    const AppMessagePtr record = stanza ? AppMessage::appMessageWithXmppMsg(stanza) : nullptr;
    if (!record)
        return 0;
    // Only the group service names a group message's sender.
    if (record->msgType == QLatin1String("groupchat") &&
        !AppMessage::isGroupServiceJid(record->fromUser))
        std::abort();
    // A date is a real moment of the server's form, or none.
    if (record->msgDate.isValid() &&
        (record->msgDate.date().year() < 1 || record->msgDate.date().year() > 10000))
        std::abort();
    checkStoredAndForwarded(record);
    return 0;
}
