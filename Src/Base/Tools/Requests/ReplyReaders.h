#pragma once

#include "Base/Model/AppError.h"

#include <QtCore/QString>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// Readers of the answers every service shares: the error element, the cancelled-stanza test, the
// status attributes and small field look-ups. A missing part yields an empty result, never a fault.
class ReplyReaders
{
public:
    // The first "error" child: its code, text and status, and as errorString the name of its
    // last child element, else its "desp", else empty.
    static AppError parseErrorCode(const XMLElementPtr& iq);
    // An error IQ whose error has type "cancel" and whose first child is a standard stanza
    // condition.
    static bool parseIsCancelErrorIQ(const XMLElementPtr& iq);
    // Steps down through single children from the IQ's first child, then returns the text of the
    // last child of the first element whose attribute `key` equals `value`.
    static QString findChildFrom(const XMLElementPtr& iq, const QString& key, const QString& value);
    static bool parseValidateAccountFirstLaunch(const XMLElementPtr& iq);

    // The payload's last child's "status" / "code"; the payload's own "status".
    static QString registerStatus(const XMLElementPtr& iq);
    static QString registerCode(const XMLElementPtr& iq);
    static QString bindPhoneStatus(const XMLElementPtr& iq);
    // The "user-name" of the item's first row when the item has status "200", else the status.
    static QString registerProfileId(const XMLElementPtr& iq);

    // The "value" of the "item" of the first child that is not an error, as sent.
    static QString serverTimeText(const XMLElementPtr& iq);

    // The IQ's first child element (the payload), or null.
    static XMLElementPtr payload(const XMLElementPtr& iq);
};
