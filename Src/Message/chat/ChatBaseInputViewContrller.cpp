/*
 * Runs the input pane of a chat: a button bar above a text view that mixes text, emoticons,
 * mentions and pictures. The document itself is the message; mixInputOfDocument turns it into an
 * ordered list of runs, which sending hands to the view model and draftOfDocument writes as JSON
 * that insertDraft reads back. Pictures come from a screenshot notification or a file panel and
 * are stored in the chat image folder before they are inserted. Edits pass through textDidChange,
 * which cuts off what exceeds the length limit. A view model has to be set before a text can be
 * sent.
 */
#include "ChatBaseInputViewContrller.h"

#include "AtAttachmentCell.h"
#include "AtTextAttachment.h"
#include "InputDelegate.h"
#include "MyTextView.h"

#include "Base/Category/NSString+Extension.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/AtObj.h"
#include "Base/Model/AttributedString.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/ColorImage.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppView.h"
#include "Base/Views/LayoutItemBuilder.h"
#include "Message/Main/View/HMEmotionAttachment.h"
#include "Message/Main/View/HMEmotionTool.h"
#include "Message/Main/View/PopViewController.h"
#include "Message/Main/View/ReAttribute.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/Main/ViewModel/NBMixMsgInput.h"
#include "Platform/Clock.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "Platform/Widgets/OpenPanel.h"
#include "Platform/Widgets/Popover.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace {

const QString kChatImages = QStringLiteral("ChatImages");
const QString kDraftRuns = QStringLiteral("runs");
const QString kDraftNickNames = QStringLiteral("nickNames");
const QString kDraftText = QStringLiteral("text");
const QString kDraftEmotion = QStringLiteral("emotion");
const QString kDraftMention = QStringLiteral("mention");
const QString kDraftPicture = QStringLiteral("picture");

// Files larger than this are no picture the user means to send.
constexpr qint64 kMaxPictureFileBytes = 64LL * 1024 * 1024;

std::function<void()>& captureStarter()
{
    static std::function<void()> starter;
    return starter;
}

// The guarded pointer turns null by itself when the pane it names is destroyed.
QPointer<QObject>& currentCaptureRequester()
{
    static QPointer<QObject> requester;
    return requester;
}

QImage imageOfValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>();
    if (value.typeId() == QMetaType::QPixmap)
        return value.value<QPixmap>().toImage();
    return QImage();
}

QFont inputFont()
{
    return QFont(QStringLiteral("Helvetica"), 12);
}

} // namespace

ChatBaseInputViewContrller::ChatBaseInputViewContrller(QWidget* parent) : QWidget(parent)
{
    m_btnBaseView = new AppView(this);
    m_btnBaseView->setObjectName(QStringLiteral("btnBaseView"));
    m_btnBaseView->setGeometry(0, 0, std::max(width(), 400), kButtonBarHeight);

    m_myTextView = new MyTextView(this);
    m_myTextView->setObjectName(QStringLiteral("myTextView"));
    m_myTextView->setFrameShape(QFrame::NoFrame);
    m_myTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_myTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_myTextView->setLineWrapMode(QTextEdit::WidgetWidth);
    m_myTextView->setAcceptRichText(true);
    m_myTextView->setAcceptDrops(true);
    m_myTextView->document()->setDocumentMargin(5);
    m_myTextView->setFont(inputFont());
    m_myTextView->dargDelegate = this;
    connect(m_myTextView, &QTextEdit::textChanged, this, [this] { textDidChange(); });

    // Made without a parent: the pane owns it until btnEmotion gives it to the popover, and the
    // destructor decides by that.
    m_popViewContrller = new PopViewController;
    m_popViewContrller->setSelectedImageDelegate(this);

    const QList<AppButton*> buttons = addButtons(
        {QStringLiteral("btnImg;5;6;30;25;btnEmotion:;1;表情icon（普通状态）;表情icon（鼠标移入）;"
                        "表情icon（点击状态）"),
         QStringLiteral(
             "btnImg;40;6;30;25;screenCaptureAction:;1;剪切（普通状态）;剪切（鼠标移入）;"
             "剪切（点击状态）"),
         QStringLiteral("btnImg;75;6;34;25;selectPhoto;1;图片（普通状态）;图片（鼠标移入）;"
                        "图片（点击状态）")},
        m_listControls);
    // The buttons arrive in the order of the items; value() gives null instead of failing when one
    // is missing.
    m_emotionButton = buttons.value(0);
    m_captureButton = buttons.value(1);
    m_photoButton = buttons.value(2);
    // These names repeat the action field of the items above; change both together.
    setAction(QStringLiteral("btnEmotion:"), [this](AppButton*) { btnEmotion(); });
    setAction(QStringLiteral("screenCaptureAction:"),
              [this](AppButton*) { screenCaptureAction(); });
    setAction(QStringLiteral("selectPhoto"), [this](AppButton*) { selectPhoto(); });

    QPointer<ChatBaseInputViewContrller> self(this);
    // The centre keeps the closure until the destructor removes the observer; the guarded pointer
    // covers a notice delivered once the pane is gone.
    m_captureObserver = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kCaptureEndNotification), [self](const Notification& note) {
            if (self)
                self->handleCaptureEnd(note.object, note.userInfo);
        });
    resize(600, 130);
    // A hidden widget receives its resize event only when shown, so the first layout is done
    // directly.
    layoutBar();
}

ChatBaseInputViewContrller::~ChatBaseInputViewContrller()
{
    NotificationCenter::defaultCenter().removeObserver(m_captureObserver);
    // The children are destroyed after this body, in the QWidget destructor; without these two
    // steps a late textChanged or drop callback could reach a half-destroyed pane.
    m_myTextView->disconnect(this);
    m_myTextView->dargDelegate = nullptr;
    // The picker lives in the popover once shown; otherwise it is ours alone.
    if (!m_popViewContrller->parentWidget())
        delete m_popViewContrller;
}

Popover* ChatBaseInputViewContrller::emojiPopover() const
{
    return m_emojiPopover;
}

OpenPanel* ChatBaseInputViewContrller::photoPanel() const
{
    return m_photoPanel;
}

OpenPanel* ChatBaseInputViewContrller::filePanel() const
{
    return m_filePanel;
}

void ChatBaseInputViewContrller::setCaptureStarter(std::function<void()> starter)
{
    captureStarter() = std::move(starter);
}

QObject* ChatBaseInputViewContrller::captureRequester()
{
    return currentCaptureRequester();
}

QList<AppButton*> ChatBaseInputViewContrller::addButtons(const QStringList& items,
                                                         QList<QWidget*>& controls)
{
    // The list may already hold controls from earlier calls, so only those added from here on are
    // returned.
    const qsizetype first = controls.size();
    LayoutItemBuilder::createControls(m_btnBaseView, controls, items, this);
    QList<AppButton*> buttons;
    for (qsizetype i = first; i < controls.size(); ++i)
        buttons.append(qobject_cast<AppButton*>(controls.at(i)));
    return buttons;
}

void ChatBaseInputViewContrller::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBar();
}

void ChatBaseInputViewContrller::layoutBar()
{
    m_btnBaseView->setGeometry(0, 0, width(), kButtonBarHeight);
    m_myTextView->setGeometry(0, kButtonBarHeight, width(),
                              std::max(0, height() - kButtonBarHeight));
}

// Leaves SMS mode, so a caller that wants it has to call setIsSMSMessage after this.
void ChatBaseInputViewContrller::loadData(const AppUserPtr& user)
{
    setIsSMSMessage(false);
    m_chatUser = user;
}

void ChatBaseInputViewContrller::setChatMsgModel(const std::shared_ptr<NBChatMsgViewModel>& model)
{
    m_chatMsgModel = model;
}

void ChatBaseInputViewContrller::setIsSMSMessage(bool on)
{
    m_isSMSMessage = on;
}

int ChatBaseInputViewContrller::maxLength() const
{
    return m_isSMSMessage ? kMaxSMSLength : kMaxLength;
}

// The guard ends by time alone: it holds while fewer than kSendGuardMs have passed since
// markSending, so a quickly repeated key press does not send twice and no reset is needed
// afterwards.
bool ChatBaseInputViewContrller::isSending() const
{
    return m_isSending && Clock::uptimeMs() - m_sentAtMs < kSendGuardMs;
}

void ChatBaseInputViewContrller::markSending()
{
    m_isSending = true;
    m_sentAtMs = Clock::uptimeMs();
}

void ChatBaseInputViewContrller::myTextViewSendMessage()
{
    if (isSending())
        return;
    // Pictures, emoticons and mentions count as one object character each in the plain text, so a
    // message made only of them is not empty.
    if (m_myTextView->toPlainText().isEmpty())
        return;
    if (!m_chatMsgModel) {
        TLOG_WARN(QStringLiteral("input pane without a view model: nothing sent"));
        return;
    }
    // Marked only after the checks, so that a refused attempt does not block the next one.
    markSending();
    if (m_isSMSMessage) {
        sendSMSMessage(AppCenter::replaceReturnChar(m_myTextView->toPlainText()));
        return;
    }
    sendMixMessage();
}

void ChatBaseInputViewContrller::sendSMSMessage(const QString& text)
{
    (void)text;
}

void ChatBaseInputViewContrller::sendMixMessage()
{
    // The JIDs come from the text view's mention records and the runs from the document, so both
    // are read before clearText empties them.
    QStringList mentionJids;
    for (const AtObjPtr& mention : m_myTextView->atObjArray()) {
        if (mention && mention->user)
            mentionJids.append(mention->user->Jid);
    }
    m_chatMsgModel->sendMixMsg(mixInputOfDocument(*m_myTextView->document()), mentionJids);
    clearText();
}

void ChatBaseInputViewContrller::clearText()
{
    // Inside the event that sent: keys still waiting behind it belong to the next text.
    m_myTextView->clear();
    m_myTextView->atObjArray().clear();
}

// Walks the blocks and their fragments in document order, collecting text until an object
// character forces it out as a run. "hi ", an emoticon, then "bye" on the next line give three
// runs: the text "hi ", the emotion, and a text of a line feed and "bye".
NBMixMsgInput ChatBaseInputViewContrller::mixInputOfDocument(const QTextDocument& document)
{
    NBMixMsgInput input;
    QString text;
    auto flushText = [&] {
        if (!text.isEmpty())
            input.text(text);
        text.clear();
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The fragments carry no block separator, so the line break is added before each block but
        // the first.
        if (block != document.begin())
            text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Neighbouring characters with equal format share one fragment; two identical
            // emoticons in a row may arrive as one of length 2 and must give two runs.
            const int count = fragment.length();
            // Asked before isImageFormat, because didSelectedImage inserts an emoticon as an image
            // too.
            if (const QString chs = HMEmotionAttachment::chsOfFormat(format); !chs.isEmpty()) {
                flushText();
                for (int i = 0; i < count; ++i)
                    input.emotion(chs);
            } else if (AtTextAttachment::isAtFormat(format)) {
                const AtObjPtr mention = AtTextAttachment::atObjOfFormat(format);
                const QString jid = mention && mention->user
                                        ? mention->user->Jid
                                        : format.stringProperty(AtTextAttachment::kJidProperty);
                // Skipped before flushText, so the text on both sides of a dropped mention stays
                // one run.
                if (jid.isEmpty())
                    continue;
                flushText();
                for (int i = 0; i < count; ++i)
                    input.mention(jid);
            } else if (format.isImageFormat()) {
                const QString path = AppBaseTextView::picturePathOfFormat(format);
                if (path.isEmpty())
                    continue;
                flushText();
                for (int i = 0; i < count; ++i)
                    input.picture(path);
            } else if (format.objectType() == QTextFormat::NoObject) {
                text += fragment.text();
            }
        }
    }
    flushText();
    return input;
}

void ChatBaseInputViewContrller::textDidChange()
{
    // Removing the excess changes the text and signals again; the flag ends that nested call.
    if (m_cutting)
        return;
    QTextDocument* document = m_myTextView->document();
    // The count includes the final block separator, so "abc" counts 4 and gives 3. An emoticon,
    // mention or picture counts as one.
    const int length = document->characterCount() - 1;
    int limit = maxLength();
    if (length <= limit)
        return;
    // Only what lies beyond the limit goes; the kept part keeps its pictures and mentions.
    limit = int(NSStringExtension::characterCut(document->toRawText(), limit));
    m_cutting = true;
    QTextCursor cursor(document);
    // Raw text has one UTF-16 unit per document position, so the cut index can be used directly as
    // a cursor position.
    cursor.setPosition(limit);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_cutting = false;
}

void ChatBaseInputViewContrller::btnEmotion()
{
    // Built on the first click and kept. Handing over the picker gives it a parent, and
    // viewDidLoad runs this one time.
    if (!m_emojiPopover) {
        m_emojiPopover = new Popover(this);
        m_emojiPopover->setObjectName(QStringLiteral("emojiPopover"));
        m_emojiPopover->setContentView(m_popViewContrller);
        m_emojiPopover->setContentSize(PopViewController::viewSize());
        m_popViewContrller->viewDidLoad();
    }
    m_emojiPopover->showRelativeToRect(QRect(), m_emotionButton, Popover::Edge::Top);
}

void ChatBaseInputViewContrller::didSelectedImage(const QImage& image,
                                                  const std::shared_ptr<HMEmotion>& emotion)
{
    (void)image;
    if (m_emojiPopover)
        m_emojiPopover->performClose();
    if (!emotion)
        return;
    HMEmotionAttachment attachment;
    attachment.setEmotion(emotion);
    // The animated form when the bundle has one, else the picture the texts show.
    QString file =
        HMEmotionTool::resourceFolder() + QLatin1Char('/') + emotion->png + QStringLiteral("1.gif");
    if (emotion->png.isEmpty() || !QFile::exists(file))
        file = emotion->picturePath();
    QImage picture(file);
    if (!picture.isNull()) {
        // Twice the size in pixels with ratio 2 suits dense screens: were kEmotionSize 20, a
        // square picture would become 40 by 40 pixels drawn at 20.
        picture = picture.scaled(ReAttribute::kEmotionSize * 2, ReAttribute::kEmotionSize * 2,
                                 Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(2);
        // Registered before the insertion, since QTextDocument searches its own resources first
        // and only then asks the view to load one.
        m_myTextView->document()->addResource(QTextDocument::ImageResource,
                                              QUrl(attachment.directory()), picture);
    }
    QTextCursor cursor(m_myTextView->document());
    // A cursor of its own at the selection's start: the emoticon goes in front of selected text
    // instead of replacing it.
    cursor.setPosition(m_myTextView->textCursor().selectionStart());
    cursor.insertImage(attachment.imageFormat(ReAttribute::kEmotionSize));
    QTextCursor all(m_myTextView->document());
    all.select(QTextCursor::Document);
    QTextCharFormat font;
    font.setFont(inputFont(), QTextCharFormat::FontPropertiesSpecifiedOnly);
    // Merging touches only the font properties set here; image names, mention records and stored
    // picture paths stay in their formats.
    all.mergeCharFormat(font);
    textDidChange();
    // Typing goes on behind the emoticon, wherever the focus was when the picker opened.
    m_myTextView->setFocus(Qt::OtherFocusReason);
}

void ChatBaseInputViewContrller::screenCaptureAction()
{
    if (captureStarter()) {
        // Set only for the length of the starter call: the tool has to ask captureRequester during
        // it and send that object back with the end notification.
        currentCaptureRequester() = this;
        captureStarter()();
        currentCaptureRequester().clear();
    } else
        TLOG_WARN(QStringLiteral("no screenshot tool available"));
}

void ChatBaseInputViewContrller::handleCaptureEnd(const QVariant& requester,
                                                  const QVariantMap& userInfo)
{
    // The pane that asked takes the picture; one started elsewhere (the menu) goes to the open
    // conversation. A hidden pane would carry it into a draft.
    if (requester.typeId() == QMetaType::QObjectStar) {
        if (requester.value<QObject*>() != this)
            return;
    } else if (!isVisible()) {
        return;
    }
    const QImage image = imageOfValue(userInfo.value(QStringLiteral("image")));
    if (image.isNull())
        return;
    insertCapturedImage(image);
}

bool ChatBaseInputViewContrller::insertCapturedImage(const QImage& image)
{
    // The cursor is a copy, so a failed insertion does not set a new caret in the view; on success
    // the copy is set back to carry the caret along.
    QTextCursor cursor = m_myTextView->textCursor();
    if (!m_myTextView->insertPicture(image, cursor))
        return false;
    m_myTextView->setTextCursor(cursor);
    return true;
}

void ChatBaseInputViewContrller::selectPhoto()
{
    m_myTextView->setFocus();
    if (m_photoPanel)
        return;
    auto* panel = new OpenPanel(this);
    m_photoPanel = panel;
    panel->allowsMultipleSelection = false;
    panel->message = QString::fromUtf8(kPhotoPanelMessage);
    panel->allowedFileTypes = {QStringLiteral("jpg"), QStringLiteral("gif"),
                               QStringLiteral("png"), QStringLiteral("tiff"),
                               QStringLiteral("bmp"), QStringLiteral("jpeg")};
    panel->directoryURL = QUrl::fromLocalFile(Paths::pictures());
    QPointer<ChatBaseInputViewContrller> self(this);
    panel->beginSheetModalForWindow(window(), [self, panel](int response) {
        // Only queued, so panel->URLs() can still be read below.
        panel->deleteLater();
        if (!self)
            return;
        // Cleared before the answer is looked at, so that after a cancel the button works again.
        self->m_photoPanel.clear();
        if (response != FilePanel::ModalResponseOK)
            return;
        const QList<QUrl> urls = panel->URLs();
        if (urls.isEmpty() || !urls.first().isLocalFile())
            return;
        self->insertChosenPicture(urls.first().toLocalFile());
    });
}

// Reads the file, checks that it decodes, stores compressed bytes as a new file and inserts that
// copy, so the message does not depend on the chosen file staying in place. A failure before the
// insertion leaves the text unchanged.
bool ChatBaseInputViewContrller::insertChosenPicture(const QString& path)
{
    QFile source(path);
    // The size is checked before reading; 64 MiB is 67108864 bytes, and a file of exactly that
    // size still passes. A missing file has size 0 and is caught by open.
    if (source.size() > kMaxPictureFileBytes || !source.open(QIODevice::ReadOnly)) {
        TLOG_WARN(QStringLiteral("picture not readable: %1").arg(path));
        return false;
    }
    const QByteArray bytes = source.readAll();
    if (QImage::fromData(bytes).isNull()) {
        TLOG_WARN(QStringLiteral("not a picture: %1").arg(path));
        return false;
    }
    const QByteArray stored = AppCenter::imageCompressImageData(bytes);
    const QString target = AppCenter::sharedInstance().fileLocalPath(
        AppCenter::sharedInstance().getRequestID() + QStringLiteral(".jpg"), kChatImages);
    // An existing file is left alone, as an earlier message or draft may point to it.
    if (target.isEmpty() || QFileInfo::exists(target))
        return false;
    Paths::makePrivateFolder(QFileInfo(target).absolutePath());
    // Written to a temporary file that takes the target name only on commit, so a failed step
    // leaves no partial picture there. keepPrivate comes before the first byte is written.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || !Paths::keepPrivate(file) ||
        file.write(stored) != stored.size() || !file.commit()) {
        TLOG_ERROR(QStringLiteral("chosen picture not stored: %1").arg(target));
        return false;
    }
    // At the start of the selection; a selected text stays.
    QTextCursor cursor(m_myTextView->document());
    cursor.setPosition(m_myTextView->textCursor().selectionStart());
    return m_myTextView->insertStoredPicture(target, cursor);
}

void ChatBaseInputViewContrller::btnSelectFileDown()
{
    if (m_filePanel)
        return;
    auto* panel = new OpenPanel(this);
    m_filePanel = panel;
    panel->allowsMultipleSelection = true;
    panel->message = QString::fromUtf8(kFilePanelMessage);
    QPointer<ChatBaseInputViewContrller> self(this);
    panel->beginSheetModalForWindow(window(), [self, panel](int response) {
        panel->deleteLater();
        if (!self)
            return;
        self->m_filePanel.clear();
        if (response != FilePanel::ModalResponseOK)
            return;
        QStringList files;
        for (const QUrl& url : panel->URLs()) {
            // Only local files go on, as encoded URLs in the form myTextViewFileList also uses: a
            // name "a#1.txt" becomes "a%231.txt".
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                files.append(url.toString(QUrl::FullyEncoded));
        }
        self->handOverFiles(files);
    });
}

void ChatBaseInputViewContrller::myTextViewFileList(const QStringList& paths)
{
    // Dropped files are ignored for a user whose type is not 0; with no user loaded they pass.
    if (m_chatUser && m_chatUser->userType != 0)
        return;
    QStringList files;
    for (const QString& path : paths) {
        if (AppCenter::convertNull(path))
            continue;
        // Encoded, so that "#", "?" or "%" in a name survive the way back to a path.
        files.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    }
    handOverFiles(files);
}

void ChatBaseInputViewContrller::handOverFiles(const QStringList& files)
{
    // The text stays: the files go as messages of their own.
    if (m_delegate && !files.isEmpty())
        m_delegate->chatSendFile(files);
}

// Gives compact JSON, or a null string for a document without runs. "hi " and a mention of "cat"
// give the runs {"text":"hi "} and {"mention":"u1"}, with nickNames {"u1":"cat"}.
QString ChatBaseInputViewContrller::draftOfDocument(const QTextDocument& document)
{
    QJsonArray runs;
    for (const NBMixMsgInput::Run& run : mixInputOfDocument(document).runs) {
        switch (run.kind) {
        case NBMixMsgInput::Kind::Text:
            runs.append(QJsonObject{{kDraftText, run.text}});
            break;
        case NBMixMsgInput::Kind::Emotion:
            runs.append(QJsonObject{{kDraftEmotion, run.text}});
            break;
        case NBMixMsgInput::Kind::Mention:
            runs.append(QJsonObject{{kDraftMention, run.text}});
            break;
        case NBMixMsgInput::Kind::Picture:
            runs.append(QJsonObject{{kDraftPicture, run.text}});
            break;
        }
    }
    if (runs.isEmpty())
        return QString();
    // Mentions need their nicknames back: kept beside the runs, by JID.
    QJsonObject nickNames;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!AtTextAttachment::isAtFormat(format))
                continue;
            const AtObjPtr mention = AtTextAttachment::atObjOfFormat(format);
            const QString jid = mention && mention->user
                                    ? mention->user->Jid
                                    : format.stringProperty(AtTextAttachment::kJidProperty);
            // A member mentioned twice is written twice under one key, so the later nickname
            // stays.
            nickNames.insert(jid, format.stringProperty(AtTextAttachment::kNickNameProperty));
        }
    }
    const QJsonObject draft{{kDraftRuns, runs}, {kDraftNickNames, nickNames}};
    return QString::fromUtf8(QJsonDocument(draft).toJson(QJsonDocument::Compact));
}

void ChatBaseInputViewContrller::insertMention(const QString& jid, const QString& nickName,
                                               QTextCursor& cursor)
{
    auto member = std::make_shared<AppUser>();
    member->Jid = jid;
    member->nickName = nickName;
    const QString label = AtTextAttachment::labelFor(nickName);
    AttributedString text(label);
    text.runs.append({0, label.size(), QColor(Qt::blue).rgba()});
    auto atObj = std::make_shared<AtObj>();
    atObj->user = member;
    atObj->userIndex = cursor.position();
    // The range measures the label, not the document: "cat" at position 5 gives {5, 4} for "@cat",
    // although one character is inserted.
    atObj->range = {quint64(cursor.position()), quint64(label.size())};
    AtTextAttachment attachment;
    attachment.setAtObj(atObj);
    attachment.setImage(ColorImage::imageWithAttributedString(text, Qt::transparent, inputFont()));
    // Without the handler the layout could not draw the character; repeated calls for the same
    // layout return early.
    AtAttachmentCell::registerWith(m_myTextView->document());
    attachment.insertAt(cursor);
    // sendMixMessage takes the mention JIDs from this list, so a restored mention missing here
    // would not be reported with the message.
    m_myTextView->atObjArray().append(atObj);
}

// Returns false only for something that is not a JSON object, and then has inserted nothing, so
// the caller can use the string as plain text. Runs it cannot restore are left out without failing
// the rest.
bool ChatBaseInputViewContrller::insertDraft(const QString& draft, QTextCursor& cursor)
{
    const QJsonDocument json = QJsonDocument::fromJson(draft.toUtf8());
    if (!json.isObject())
        return false;
    const QJsonObject nickNames = json.object().value(kDraftNickNames).toObject();
    // Groups the insertions into one undo step; each path below reaches endEditBlock.
    cursor.beginEditBlock();
    for (const QJsonValue& value : json.object().value(kDraftRuns).toArray()) {
        const QJsonObject run = value.toObject();
        if (run.contains(kDraftText)) {
            // An empty format is given because the cursor would otherwise pass on the format of
            // the object character before it.
            cursor.insertText(run.value(kDraftText).toString(), QTextCharFormat());
        } else if (run.contains(kDraftEmotion)) {
            const QString chs = run.value(kDraftEmotion).toString();
            if (HMEmotionTool::emotionWithDesc(chs))
                ReAttribute().appendAttributedText(cursor, chs, QTextCharFormat());
        } else if (run.contains(kDraftMention)) {
            const QString jid = run.value(kDraftMention).toString();
            // A JID without a stored nickname still comes back, labelled just "@".
            if (!jid.isEmpty())
                insertMention(jid, nickNames.value(jid).toString(), cursor);
        } else if (run.contains(kDraftPicture)) {
            // Only pictures this account stored itself come back.
            const QString path = run.value(kDraftPicture).toString();
            if (NBChatViewBaseModel::isStoredPicture(path))
                m_myTextView->insertStoredPicture(path, cursor);
        }
    }
    cursor.endEditBlock();
    return true;
}

// Saves the document under the conversation's JID and leaves the text view untouched. An empty
// document is stored too, which replaces an older draft.
void ChatBaseInputViewContrller::storeDraftForJid(const QString& jid) const
{
    if (jid.isEmpty())
        return;
    const QString draft = draftOfDocument(*m_myTextView->document());
    // On the owner's queue already: written at once, so that the conversation opened next (or
    // this one again) reads it.
    if (DispatchQueue::main().isCurrent())
        AppCenter::sharedInstance().draftDic().insert(
            jid, draft.isEmpty() ? QString(QLatin1String("")) : draft);
    else
        AppCenter::sharedInstance().insertDrafStringForJid(draft, jid);
}

bool ChatBaseInputViewContrller::restoreDraftForJid(const QString& jid)
{
    const QString draft = AppCenter::sharedInstance().draftDic().value(jid);
    if (draft.isEmpty())
        return false;
    // Inserted at the present cursor without clearing the view, so leftover text would stay beside
    // the draft.
    QTextCursor cursor = m_myTextView->textCursor();
    // A plain text from elsewhere goes in as it is.
    if (!insertDraft(draft, cursor))
        cursor.insertText(draft, QTextCharFormat());
    m_myTextView->setTextCursor(cursor);
    m_myTextView->ensureCursorVisible();
    return true;
}
