#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// Fetches the server's pending commands from the command service, runs those it knows and
// acknowledges each with its result. Only answers of the command service itself are read (the
// request pool matches an answer to where its request went).
class NBCommandChannel
{
public:
    void syncCommand();
    // `handle` gets true when an answer came that is not an error.
    void confirmCommandExecute(const XMLElementPtr& result, std::function<void(bool)> handle);
    void recallMsgWithJid(const QString& jid, const QString& msgId,
                          std::function<void(bool)> handle);
};
