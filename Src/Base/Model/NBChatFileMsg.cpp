/*
 * Turns a file message into a body with a file element (name and size as attributes, fileUrl as a
 * child) and back. The transfer status, local name, overtime and fileSid are not part of that XML:
 * they are kept in the message row, written by msgCenterRowValues and read by
 * configWithMsgCenterResultRow.
 */
#include "Base/Model/NBChatFileMsg.h"

#include "Base/Model/ServerValue.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

AppMessagePtr NBChatFileMsg::newInstance() const
{
    return std::make_shared<NBChatFileMsg>();
}

void NBChatFileMsg::setFileStatus(int status)
{
    // Only 2 and 5 are guarded. From 9 a 2 is taken, from 3 it is ignored. Other values are stored
    // from any state, so a 9 after a 3 opens the way for 2 again.
    if (status == 2 || status == 5) {
        const bool running = m_fileStatus == -1 || m_fileStatus == 0 || m_fileStatus == 1 ||
                             m_fileStatus == 2 || m_fileStatus == 9;
        if (!running)
            return;
    }
    m_fileStatus = status;
}

XMLElementPtr NBChatFileMsg::bodyElement()
{
    XMLElementPtr body = bareBody(contentType);
    auto file = XMLElement::create(QStringLiteral("file"));
    file->setAttribute(QStringLiteral("fileName"), fileName);
    file->setAttribute(QStringLiteral("fileSize"), QString::number(fileSize));
    TLOG_DEBUG(QStringLiteral("_fileUrl:") + fileUrl);
    file->addChild(cdataElementWithName(QStringLiteral("fileUrl"), fileUrl));
    file->addChild(XMLElement::create(QStringLiteral("validity")));
    TLOG_DEBUG(QStringLiteral("fileXML->:") + file->compactXMLString());
    body->addChild(file);
    return body;
}

bool NBChatFileMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    const XMLElementPtr file = body->elementForName(QStringLiteral("file"));
    // A file message is rejected when its file or fileUrl element is missing. fileName and
    // fileSize have already been set by the time a missing fileUrl is noticed.
    if (!file)
        return false;
    fileName = file->attribute(QStringLiteral("fileName"));
    fileSize = ServerValue::toInt64(file->attribute(QStringLiteral("fileSize")));
    const XMLElementPtr url = file->elementForName(QStringLiteral("fileUrl"));
    if (!url)
        return false;
    fileUrl = url->stringValue();
    TLOG_DEBUG(QStringLiteral("nodeString->:") + url->compactXMLString());
    return true;
}

bool NBChatFileMsg::configWithMsgCenterResultRow(const QVariantMap& row)
{
    const bool accepted = NBBodyMsg::configWithMsgCenterResultRow(row);
    // These columns are read even when the body was rejected; the result still reports the
    // rejection.
    setFileStatus(ServerValue::int32(row, QStringLiteral("_fileStatus")));
    localFileName = ServerValue::text(row, QStringLiteral("_localFileName"));
    fileSid = ServerValue::text(row, QStringLiteral("_fileSid"));
    overtime = ServerValue::text(row, QStringLiteral("_overtime"));
    return accepted;
}

QVariantMap NBChatFileMsg::msgCenterRowValues()
{
    QVariantMap row = NBBodyMsg::msgCenterRowValues();
    row.insert(QStringLiteral("_overtime"), overtime);
    row.insert(QStringLiteral("_fileStatus"), m_fileStatus);
    row.insert(QStringLiteral("_localFileName"), localFileName);
    row.insert(QStringLiteral("_fileSid"), fileSid);
    return row;
}

AttributedString NBChatFileMsg::sessionContent()
{
    static const AttributedString preview(QStringLiteral("[文件]"));
    return preview;
}
