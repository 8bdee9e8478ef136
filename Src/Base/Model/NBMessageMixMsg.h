#pragma once

#include "Base/Model/NBBodyMsg.h"
#include "Base/Model/NBMixMsgContent.h"
#include "Base/Model/NBMixMsgItem.h"

#include <QtCore/QList>
#include <optional>

// Content type 1: the ordinary chat message, a sequence of text, image and mention sections held
// in a live body element. Reading the sections is cheap (flags, image list, texts); pictures are
// decoded only by contentAttributedString, for display and resend.
class NBMessageMixMsg : public NBBodyMsg
{
public:
    NBMessageMixMsg();

    void appendText(const QString& text);
    // The new section's position among all sections; 0 when nothing was appended.
    quint64 appendImageWithUrl(const QString& url);
    // Replaces the image section at `index`; any other position changes nothing.
    void updateImageUrl(const QString& url, quint64 index);
    void appendAlertWithJid(const QString& jid);

    XMLElementPtr bodyElement() override { return m_body; }
    XMLElementPtr sections() const { return m_sections; }
    bool configWithMsgCenterResultRow(const QVariantMap& row) override;
    QVariantMap msgCenterRowValues() override;

    // The parsed sections; empty without a "sections" element.
    QList<NBMixMsgItemPtr> msgContentArray();
    bool isMentioned();
    bool haveImage();
    // Local paths of the pictures, joined with "," (see joinImagePaths).
    QString imgList();
    // The stored form of a picture list: the paths joined with ",", or, when a path itself holds
    // a ",", a JSON array of them, so that no name can cut the list.
    static QString joinImagePaths(const QStringList& paths);
    // Reads either stored form back; lists stored by earlier versions are plain joined paths.
    static QStringList splitImagePaths(const QString& list);
    bool BonlyOneImage();
    // The sections as input text with the pictures read from disk.
    NBMixMsgContent contentAttributedString();
    AttributedString textOnlyAttributedString();

    // The next four look mentioned members up in the store: never inside a store operation.
    AttributedString sessionContent() override;
    QString contentOfString();
    QString msgCopyContent();
    QString searchContent() override { return msgCopyContent(); }

    // The local file an image section's text may be read from: the cached copy of a server
    // address, or a file inside the account's "ChatImages" folder named by a message made on
    // this machine. Empty for anything else (a missing picture).
    QString imagePathForSection(const QString& text) const;
    // The stored body text for a forwarded copy: a message not made here loses the local paths
    // its image sections name.
    QString forwardableContent();

protected:
    AppMessagePtr newInstance() const override;
    bool readBody(const XMLElementPtr& body) override;
    XMLElementPtr payloadElement() override { return m_sections; }

private:
    struct Scan
    {
        QList<NBMixMsgItemPtr> items;
        QString inputText;
        QString textOnly;
        QList<NBMixMsgContent::Attachment> pictures;
    };

    const Scan& scan();
    void sectionsChanged();
    XMLElementPtr appendSection(const char* type, const QString& text);
    // Text, mention and image parts joined; `mention` formats a stored nickname.
    QString joinedText(bool withImages, const QString& mentionPrefix);

    XMLElementPtr m_body;
    XMLElementPtr m_sections;
    std::optional<Scan> m_scan;
    std::optional<NBMixMsgContent> m_attributed;
    std::optional<AttributedString> m_preview;
    std::optional<QString> m_contentOfStr;
    bool m_isMentioned = false;
    bool m_haveImage = false;
    bool m_onlyOneImage = false;
    QString m_imgList;
};
