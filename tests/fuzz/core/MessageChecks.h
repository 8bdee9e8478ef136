#pragma once

#include "Base/Model/AppMessage.h"
#include "Platform/XMLElement.h"

// What the message targets share: a signed-in user for the readers and writers that name him,
// and the checks every record read from outside input must pass.

// Signs in "me@q" (account "fuzz") once.
void ensureSignedInUser();

// The record as a forwarded copy arrives: this user's message element, read back from its text
// with a server data form added. None when the copy does not arrive.
AppMessagePtr forwardedCopy(const AppMessagePtr& record);

// Aborts unless the record's stored body text reads back from its row as the same kind and text,
// and a forwarded copy arrives with a body that forwards again unchanged.
void checkStoredAndForwarded(const AppMessagePtr& record);
