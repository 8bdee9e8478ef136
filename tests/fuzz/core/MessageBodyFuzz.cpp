#include "Base/Model/AppMessage.h"
#include "Base/Model/NBBodyMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "FuzzSupport.h"
#include "core/MessageChecks.h"

#include <cstdlib>

// A stored body text as a message-table row holds it, read by the kind the first byte picks; the
// rest of the text is also read as a picture list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int kinds[] = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 17};
    if (size < 1)
        return 0;
    ensureSignedInUser();
    const int kind = kinds[data[0] % (sizeof kinds / sizeof *kinds)];
    const QString text = QString::fromUtf8(fuzzBytes(data + 1, size - 1));

    const QVariantMap row{{QStringLiteral("_contentType"), kind},
                          {QStringLiteral("_content"), text},
                          {QStringLiteral("_msgType"), QStringLiteral("chat")},
                          {QStringLiteral("_fromUser"), QStringLiteral("bob@q")},
                          {QStringLiteral("_toUser"), QStringLiteral("me@q")},
                          {QStringLiteral("_sndState"), 1}};
    // A body whose own "type" names another kind retypes the record (as the kinds read it);
    // only rows that agree with their body are held to the round trips.
    const AppMessagePtr record = AppMessage::appMessageWithMsgCenterResultRow(row);
    if (record && record->contentType == kind)
        checkStoredAndForwarded(record);

    // Whatever the paths hold, a stored picture list reads back as the same paths.
    QStringList paths = text.split(QLatin1Char('\n'));
    if (paths.size() == 1 && paths.first().isEmpty())
        paths.clear();
    // Paths are absolute: a first one that starts with "[" is the one list the joined form
    // cannot tell from the array form.
    const bool ambiguous = !paths.isEmpty() && paths.first().startsWith(QLatin1Char('['));
    if (!ambiguous &&
        NBMessageMixMsg::splitImagePaths(NBMessageMixMsg::joinImagePaths(paths)) != paths)
        std::abort();
    return 0;
}
