#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>

class XMLElement;
class NBCommandBase;
using XMLElementPtr = std::shared_ptr<XMLElement>;
using NBCommandPtr = std::shared_ptr<NBCommandBase>;

// One command of the server's command service, made from an "item" of the query's answer.
class NBCommandBase
{
public:
    // The result item to acknowledge, or none (then nothing is acknowledged).
    using CompleteHandle = std::function<void(const XMLElementPtr& result)>;

    virtual ~NBCommandBase() = default;

    // A command of a known name ("message-recall", "log-collection"), else none.
    static NBCommandPtr NBCommandWithElement(const XMLElementPtr& item);

    // Calls `handle` once with the result item; the base command has none.
    virtual void executeWithCompleteHandle(CompleteHandle handle);

    QString commandId;

protected:
    explicit NBCommandBase(const XMLElementPtr& item);
    // The text of the "params" child named `name`, empty when there is none.
    static QString param(const XMLElementPtr& item, const QString& name);
    // "<item id = '…' name='command-name' value='…' oper-status='1'>" with `blanks` spaces.
    XMLElementPtr resultItem(const QString& value, int blanks) const;
};
