/*
 * Answers a log request by uploading the logs of a period and reporting the outcome in a result
 * item. The constructor reads level and period from the item's params; execution copies them into
 * an AppLog and hands it to LogUtility on a global queue. The upload's callback then adds one
 * "params" child to the result, with either the address or the error code, and passes it on.
 */
#include "Base/Tools/Connection/NBLogCollectionCommand.h"

#include "Base/Model/AppLog.h"
#include "Base/Tools/DateFormat.h"
#include "Base/Tools/Log/LogUtility.h"
#include "Platform/DispatchQueue.h"
#include "Platform/XMLElement.h"

namespace {

// Text that lacks the exact form, such as an empty param, gives an invalid QDateTime instead of a
// partly read one.
QDateTime localDate(const QString& text)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    if (!DateFormat::hasForm(text.trimmed(), format))
        return {};
    QDateTime date = QDateTime::fromString(text.trimmed(), format);
    date.setTimeSpec(Qt::LocalTime);
    return date;
}

} // namespace

NBLogCollectionCommand::NBLogCollectionCommand(const XMLElementPtr& item)
    : NBCommandBase(item), logLevel(param(item, QStringLiteral("log-level"))),
      startTime(localDate(param(item, QStringLiteral("start-time")))),
      endTime(localDate(param(item, QStringLiteral("end-time"))))
{}

// Static, so the upload callback can build its child element without the command object.
XMLElementPtr NBLogCollectionCommand::cdataElementWithName(
    const QString& name, const QList<QPair<QString, QString>>& attributes, const QString& text)
{
    XMLElementPtr element = XMLElement::create(name);
    for (const auto& [key, value] : attributes)
        element->setAttribute(key, value);
    element->setStringValue(text);
    return element;
}

void NBLogCollectionCommand::executeWithCompleteHandle(CompleteHandle handle)
{
    // Built here, while the command is at hand: the blocks below capture the result, the log and
    // the handler but not `this`, so they don't depend on the command's lifetime.
    const XMLElementPtr result = resultItem(QStringLiteral("log-collection"), 30);
    auto log = std::make_shared<AppLog>();
    log->startTime = startTime;
    log->endTime = endTime;
    log->logType = logLevel;
    // Only files of the log folder are collected, so no period reaches beyond it; an inverted
    // or unreadable period finds no file and is answered with the error.
    DispatchQueue::global().async([log, result, handle] {
        LogUtility::sharedInstance().upLoadLog(
            log, [result, handle](const std::optional<QString>& url, const Error& error) {
                // An address takes precedence over an error, so the result never carries both
                // children.
                if (url) {
                    result->addChild(cdataElementWithName(
                        QStringLiteral("params"),
                        {{QStringLiteral("name"), QStringLiteral("log-file-url")},
                         {QStringLiteral("ptype"), QStringLiteral("per")}},
                        *url));
                } else if (error) {
                    result->addChild(cdataElementWithName(
                        QStringLiteral("params"),
                        {{QStringLiteral("name"), QStringLiteral("error")},
                         {QStringLiteral("ptype"), QStringLiteral("per")}},
                        error.userInfo.value(QStringLiteral("code")).toString()));
                } else {
                    // With neither an address nor an error the handler is not called, and nothing
                    // is acknowledged.
                    return;
                }
                if (handle)
                    handle(result);
            });
    });
}
