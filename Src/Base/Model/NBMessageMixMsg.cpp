/*
 * Keeps a chat message as a live XML tree, one "s" element per text, image or mention, and derives
 * everything else from it. The append and update methods and readBody change the tree and drop the
 * cached results through sectionsChanged. The getters go through scan, which walks the sections
 * once, caches the items, texts and pictures, and as a side effect sets the flags and the image
 * list. The preview and copy texts are then joined from the scanned items, with nicknames looked
 * up in the store.
 */
#include "Base/Model/NBMessageMixMsg.h"

#include "Base/Category/NSImage+JPEGAlpha.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/XMLElement.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace {

const QString kAll = QStringLiteral("all@q");
const QString kAllName = QStringLiteral("全体成员");
const QString kPicture = QStringLiteral("[图片]");
const QString kChatImages = QStringLiteral("ChatImages");

// Compares cleaned paths as text: "/a/ChatImages/../x" becomes "/a/x" and is refused. The added
// "/" keeps "/a/ChatImages2/p.png" from passing as inside "/a/ChatImages". Relative paths and an
// empty folder are refused at once.
bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(path).isAbsolute())
        return false;
    const QString root = QDir::cleanPath(folder) + QLatin1Char('/');
    if (!QDir::cleanPath(path).startsWith(root))
        return false;
    // A link inside the folder must not lead out of it.
    const QFileInfo info(path);
    // A file that does not exist has no canonical path, so the text comparison alone decides.
    if (!info.exists())
        return true;
    // Both sides are resolved, so a folder that is itself reached through a link still matches its
    // own files.
    const QString canonicalRoot = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    return info.canonicalFilePath().startsWith(canonicalRoot);
}

} // namespace

NBMessageMixMsg::NBMessageMixMsg()
{
    m_body = bareBody(Mix);
    // Stays "false" until appendAlertWithJid adds a mention.
    m_body->setAttribute(QStringLiteral("hasAt"), QStringLiteral("false"));
    m_sections = XMLElement::create(QStringLiteral("sections"));
    m_body->addChild(m_sections);
}

AppMessagePtr NBMessageMixMsg::newInstance() const
{
    return std::make_shared<NBMessageMixMsg>();
}

// Has to go with each change of the sections, or the getters keep answering from the old scan. It
// empties the base class's m_content as well, which readBody therefore has to put back.
void NBMessageMixMsg::sectionsChanged()
{
    m_scan.reset();
    m_attributed.reset();
    m_preview.reset();
    m_contentOfStr.reset();
    m_content.clear();
    m_sessionContent.reset();
}

XMLElementPtr NBMessageMixMsg::appendSection(const char* type, const QString& text)
{
    sectionsChanged();
    auto section = XMLElement::create(QStringLiteral("s"));
    section->setAttribute(QStringLiteral("type"), QString::fromLatin1(type));
    section->setStringValue(text);
    m_sections->addChild(section);
    return section;
}

void NBMessageMixMsg::appendText(const QString& text)
{
    if (!text.isEmpty() && m_sections)
        appendSection("0", text);
}

quint64 NBMessageMixMsg::appendImageWithUrl(const QString& url)
{
    if (url.isEmpty() || !m_sections)
        return 0;
    appendSection("1", url);
    m_haveImage = true;
    // The position counts all sections: after one text, the image gets 1. An image appended first
    // gets 0 too, so 0 alone does not tell that nothing was appended.
    return quint64(m_sections->children().size() - 1);
}

void NBMessageMixMsg::updateImageUrl(const QString& url, quint64 index)
{
    if (!m_sections || index >= quint64(m_sections->children().size()))
        return;
    const XMLElementPtr section = m_sections->children().at(qsizetype(index));
    if (ServerValue::toInt64(section->attribute(QStringLiteral("type"))) != NBMixMsgItem::Image)
        return;
    // Reached only after the position and type checks, so a refused call keeps the caches.
    sectionsChanged();
    section->setStringValue(url);
}

void NBMessageMixMsg::appendAlertWithJid(const QString& jid)
{
    if (jid.isEmpty() || !m_sections)
        return;
    // Marks the message as holding some mention; whether the signed-in user is meant is worked out
    // by scan.
    m_body->setAttribute(QStringLiteral("hasAt"), QStringLiteral("true"));
    appendSection("2", jid);
}

bool NBMessageMixMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    const XMLElementPtr sections = body->elementForName(QStringLiteral("sections"));
    // Refused before anything is replaced, so the previous tree stays in use.
    if (!sections)
        return false;
    m_body = body;
    m_sections = sections;
    // Carried across sectionsChanged, which would empty it: the body was read, not edited, so its
    // text is still good.
    const QString content = m_content;
    sectionsChanged();
    m_content = content;
    return true;
}

bool NBMessageMixMsg::configWithMsgCenterResultRow(const QVariantMap& row)
{
    const bool accepted = NBBodyMsg::configWithMsgCenterResultRow(row);
    // The stored flag can only switch the mention on; a 0 in the column does not take back what
    // was found in the sections.
    if (ServerValue::columnFlag(row, QStringLiteral("_isHasAt")))
        m_isMentioned = true;
    // Holds only until the next scan, which works the list out anew from the sections.
    m_imgList = ServerValue::text(row, QStringLiteral("_imgList"));
    return accepted;
}

QVariantMap NBMessageMixMsg::msgCenterRowValues()
{
    QVariantMap row = NBBodyMsg::msgCenterRowValues();
    // Asking through imgList forces a scan, so the row gets the paths of the current sections.
    row.insert(QStringLiteral("_imgList"), imgList());
    return row;
}

QString NBMessageMixMsg::imagePathForSection(const QString& text) const
{
    AppCenter& center = AppCenter::sharedInstance();
    // The cached copy's path is worked out from the address alone; whether the file is there is
    // not checked.
    if (text.startsWith(QLatin1String("http")))
        return center.fileLocalPath(AppCenter::getOriginNameFromURL(text), kChatImages);
    if (!isMadeHere())
        return QString();
    const QString folder = center.accountSavePath();
    // The empty test matters: without an account folder the path would otherwise be compared with
    // "/ChatImages" at the root.
    return folder.isEmpty() || !isInside(text, folder + QLatin1Char('/') + kChatImages)
               ? QString()
               : QDir::cleanPath(text);
}

// Edits a parsed copy of the text, so the live tree and its caches stay as they are. A local path
// is blanked but its section is kept, so the other sections hold their positions. Text that has no
// "sections" is handed back unchanged.
QString NBMessageMixMsg::forwardableContent()
{
    const QString text = content();
    if (isMadeHere())
        return text;
    const XMLElementPtr body = XMLElement::parse(text);
    const XMLElementPtr sections =
        body ? body->elementForName(QStringLiteral("sections")) : nullptr;
    if (!sections)
        return text;
    for (const XMLElementPtr& section : sections->children()) {
        if (ServerValue::toInt64(section->attribute(QStringLiteral("type"))) ==
                NBMixMsgItem::Image &&
            !section->stringValue().startsWith(QLatin1String("http")))
            section->setStringValue(QString());
    }
    return body->compactXMLString();
}

// Builds two texts in one pass, with a line break between parts. The text "a", an image and the
// text "b" give inputText "a", break, U+FFFC, break, "b", with the picture at location 2, while
// textOnly is "a", break, "b".
const NBMessageMixMsg::Scan& NBMessageMixMsg::scan()
{
    if (m_scan)
        return *m_scan;
    Scan result;
    if (!m_sections) {
        m_scan = std::move(result);
        return *m_scan;
    }
    const QString me = signedInJid();
    QStringList images;
    int imageCount = 0;
    bool first = true;
    for (const XMLElementPtr& section : m_sections->children()) {
        // Other elements are skipped here but counted by updateImageUrl, so an item's place in the
        // list need not be its section's index.
        if (section->name() != QLatin1String("s"))
            continue;
        auto item = std::make_shared<NBMixMsgItem>();
        item->type = ServerValue::toUInt64(section->attribute(QStringLiteral("type")));
        item->content = section->stringValue();
        // Added before the type is looked at: an item of unknown type stays in the list but adds
        // nothing to either text.
        result.items.append(item);
        switch (item->type) {
        case NBMixMsgItem::Mention:
            // The empty test keeps a mention without a JID from matching when nobody is signed in.
            if ((!me.isEmpty() && item->content == me) || item->content == kAll)
                m_isMentioned = true;
            // A mention goes into both texts as its raw JID; nicknames appear only in joinedText.
            [[fallthrough]];
        case NBMixMsgItem::Text:
            if (!first) {
                result.inputText += QLatin1Char('\n');
                result.textOnly += QLatin1Char('\n');
            }
            result.inputText += item->content;
            result.textOnly += item->content;
            first = false;
            break;
        case NBMixMsgItem::Image: {
            NBMixMsgContent::Attachment picture;
            picture.name = AppCenter::getOriginNameFromURL(item->content);
            picture.path = imagePathForSection(item->content);
            // A picture without a local path still gets its attachment, so the path list can be
            // shorter than the pictures.
            if (!picture.path.isEmpty())
                images.append(picture.path);
            m_haveImage = true;
            if (!first)
                result.inputText += QLatin1Char('\n');
            ++imageCount;
            // Taken after the line break and before the character is added, so it points at the
            // character itself.
            picture.location = result.inputText.size();
            result.inputText += NBMixMsgContent::ObjectReplacement;
            result.pictures.append(picture);
            first = false;
            break;
        }
        default:
            break;
        }
    }
    m_imgList = joinImagePaths(images);
    // A text, mention or unknown item beside the picture already rules this out.
    if (imageCount == 1 && result.items.size() == 1)
        m_onlyOneImage = true;
    m_scan = std::move(result);
    return *m_scan;
}

// "/a/x.png" and "/a/y.png" become "/a/x.png,/a/y.png". With "/a/x,1.png" as the first path, the
// result is the array ["/a/x,1.png","/a/y.png"].
QString NBMessageMixMsg::joinImagePaths(const QStringList& paths)
{
    bool needsArray = false;
    for (const QString& path : paths)
        needsArray = needsArray || path.contains(QLatin1Char(','));
    if (!needsArray)
        return paths.join(QLatin1Char(','));
    // Written by hand with everything outside printable ASCII escaped: Qt's JSON reader drops a
    // raw U+FEFF inside a string.
    QString out = QStringLiteral("[");
    for (qsizetype n = 0; n < paths.size(); ++n) {
        if (n > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('"');
        for (const QChar c : paths.at(n)) {
            const char16_t u = c.unicode();
            if (u == u'"' || u == u'\\') {
                out += QLatin1Char('\\');
                out += c;
            } else if (u < 0x20 || u >= 0x7F) {
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
        out += QLatin1Char('"');
    }
    return out + QLatin1Char(']');
}

QStringList NBMessageMixMsg::splitImagePaths(const QString& list)
{
    // Splitting an empty text would give one empty path instead of none.
    if (list.isEmpty())
        return {};
    // A joined list starts with an absolute path, never with "[".
    if (list.startsWith(QLatin1Char('['))) {
        const QJsonDocument document = QJsonDocument::fromJson(list.toUtf8());
        // A text that starts with "[" but is no JSON array falls through to the plain split.
        if (document.isArray()) {
            QStringList paths;
            for (const QJsonValue& value : document.array()) {
                if (value.isString())
                    paths.append(value.toString());
            }
            return paths;
        }
    }
    return list.split(QLatin1Char(','));
}

QList<NBMixMsgItemPtr> NBMessageMixMsg::msgContentArray()
{
    return scan().items;
}

bool NBMessageMixMsg::isMentioned()
{
    // The member is current only after a scan, so this call has to come first; the same goes for
    // the next three getters.
    scan();
    return m_isMentioned;
}

bool NBMessageMixMsg::haveImage()
{
    scan();
    return m_haveImage;
}

QString NBMessageMixMsg::imgList()
{
    scan();
    return m_imgList;
}

bool NBMessageMixMsg::BonlyOneImage()
{
    scan();
    return m_onlyOneImage;
}

NBMixMsgContent NBMessageMixMsg::contentAttributedString()
{
    if (m_attributed)
        return *m_attributed;
    const Scan& parsed = scan();
    // The pictures are loaded into this copy, so the cached scan stays free of image data. The
    // result is kept until the sections change; a file that arrives on disk later is not picked up
    // before that.
    NBMixMsgContent content;
    content.string = parsed.inputText;
    content.attachments = parsed.pictures;
    for (NBMixMsgContent::Attachment& picture : content.attachments) {
        if (!picture.path.isEmpty())
            picture.image = NSImageJPEGAlpha::imageWithContentsOfFile(picture.path);
    }
    m_attributed = content;
    return content;
}

AttributedString NBMessageMixMsg::textOnlyAttributedString()
{
    return AttributedString(scan().textOnly);
}

// Joins the parts without separators, unlike scan. With images and the prefix "@", the text "hi",
// a picture and a member nicknamed "nick" give "hi[图片]@nick". A member not found in the store is
// left out, prefix included, and the mention of everybody has " @" whatever the prefix.
QString NBMessageMixMsg::joinedText(bool withImages, const QString& mentionPrefix)
{
    QString text;
    for (const NBMixMsgItemPtr& item : scan().items) {
        switch (item->type) {
        case NBMixMsgItem::Text:
            text += item->content;
            break;
        case NBMixMsgItem::Image:
            if (withImages)
                text += kPicture;
            break;
        case NBMixMsgItem::Mention:
            if (item->content == kAll) {
                text += QStringLiteral(" @") + kAllName;
            } else if (const AppUserPtr user =
                           DBserver::sharedInstance().loadUserInfoWithJid(item->content)) {
                text += mentionPrefix + user->nickName;
            }
            break;
        default:
            break;
        }
    }
    return text;
}

AttributedString NBMessageMixMsg::sessionContent()
{
    if (!m_preview) {
        // One picture is enough to replace the whole preview; any text beside it is not shown.
        m_preview = haveImage() ? AttributedString(kPicture)
                                : AttributedString(joinedText(false, QStringLiteral(" @")));
    }
    return *m_preview;
}

QString NBMessageMixMsg::contentOfString()
{
    // Nicknames are fixed at the first call and stay until the sections change, whereas
    // msgCopyContent looks them up each time.
    if (!m_contentOfStr)
        m_contentOfStr = joinedText(true, QStringLiteral("@"));
    return *m_contentOfStr;
}

QString NBMessageMixMsg::msgCopyContent()
{
    return joinedText(false, QStringLiteral("@"));
}
