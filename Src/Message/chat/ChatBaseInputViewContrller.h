#pragma once

#include "Base/Views/LayoutResponse.h"
#include "Message/Main/View/IconShelfSelectedImageDelegate.h"
#include "Message/chat/myTextViewDelegate.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

class AppButton;
class AppUser;
class AppView;
class InputDelegate;
class MyTextView;
class NBChatMsgViewModel;
class NBMixMsgInput;
class OpenPanel;
class Popover;
class PopViewController;
class QTextCursor;
class QTextDocument;
using AppUserPtr = std::shared_ptr<AppUser>;

// The input pane of a conversation page: a button bar over the chat text view. What the user
// composed goes to the conversation's view model in one send call, and the pane empties itself.
// The one-to-one, group, helper and service panes derive from it.
class ChatBaseInputViewContrller : public QWidget,
                                   public myTextViewDelegate,
                                   public IconShelfSelectedImageDelegate,
                                   public LayoutResponse
{
    Q_OBJECT
public:
    static constexpr int kButtonBarHeight = 35;
    static constexpr int kSendGuardMs = 650;
    static constexpr int kMaxLength = 2000;
    static constexpr int kMaxSMSLength = 500;
    static constexpr char kCaptureEndNotification[] = "kNotifyCaptureEnd";
    static constexpr char kPhotoPanelMessage[] = "请选择要发送的图片:";
    static constexpr char kFilePanelMessage[] = "请选择要发送文件:";

    explicit ChatBaseInputViewContrller(QWidget* parent = nullptr);
    ~ChatBaseInputViewContrller() override;

    // SMS mode off and the peer kept; the panes add their own steps.
    virtual void loadData(const AppUserPtr& user);

    std::shared_ptr<NBChatMsgViewModel> chatMsgModel() const { return m_chatMsgModel; }
    void setChatMsgModel(const std::shared_ptr<NBChatMsgViewModel>& model);
    MyTextView* myTextView() const { return m_myTextView; }
    // Not owned; the page clears it when it goes away.
    InputDelegate* delegate() const { return m_delegate; }
    void setDelegate(InputDelegate* delegate) { m_delegate = delegate; }
    bool isSMSMessage() const { return m_isSMSMessage; }
    void setIsSMSMessage(bool on);
    // A send within the last 650 ms: further send requests are ignored.
    bool isSending() const;
    AppUserPtr chatUser() const { return m_chatUser; }
    PopViewController* popViewContrller() const { return m_popViewContrller; }
    Popover* emojiPopover() const;
    AppView* btnBaseView() const { return m_btnBaseView; }
    AppButton* emotionButton() const { return m_emotionButton; }
    AppButton* captureButton() const { return m_captureButton; }
    AppButton* photoButton() const { return m_photoButton; }
    const QList<QWidget*>& listControls() const { return m_listControls; }
    // The text length at which the content is cut: 2000, or 500 in SMS mode.
    int maxLength() const;

    // From the text view.
    void myTextViewSendMessage() override;
    void myTextViewFileList(const QStringList& paths) override;
    // After every change of the text: the length limit.
    void textDidChange();
    // From the emoticon picker.
    void didSelectedImage(const QImage& image, const std::shared_ptr<HMEmotion>& emotion) override;

    // Button actions.
    void btnEmotion();
    void screenCaptureAction();
    void selectPhoto();
    void btnSelectFileDown();
    // The open panels while they are shown.
    OpenPanel* photoPanel() const;
    OpenPanel* filePanel() const;

    // A picture the user chose: stored in "ChatImages" (large ones scaled down) and inserted at
    // the start of the selection; false when the file is no readable picture.
    bool insertChosenPicture(const QString& path);
    // A finished screenshot: stored as JPEG in "ChatImages" and put in place of the selection.
    bool insertCapturedImage(const QImage& image);

    // Drafts: the text with its emoticons, mentions and pictures, kept in the application
    // centre under the conversation's bare JID; restoring inserts it at the selection.
    void storeDraftForJid(const QString& jid) const;
    bool restoreDraftForJid(const QString& jid);
    // A draft's text form: the runs as JSON, pictures by their stored path; empty for no text.
    static QString draftOfDocument(const QTextDocument& document);
    // False when `draft` is not in that form.
    bool insertDraft(const QString& draft, QTextCursor& cursor);

    // The runs of a composed text in order: text, emoticon words, mentions by JID, pictures by
    // their stored path.
    static NBMixMsgInput mixInputOfDocument(const QTextDocument& document);

    // What the screenshot button starts; the shell sets it where a capture tool exists.
    static void setCaptureStarter(std::function<void()> starter);
    // While the starter runs: the pane whose button asked. The capture's end names it, and only
    // that pane takes the picture.
    static QObject* captureRequester();

protected:
    // Buttons from layout items, laid into the button bar and appended to `controls`; the
    // new buttons in item order.
    QList<AppButton*> addButtons(const QStringList& items, QList<QWidget*>& controls);
    // Empties the text view (and its mentions) at once: exactly what was sent, never keys typed
    // after it.
    void clearText();
    virtual void sendSMSMessage(const QString& text);
    void sendMixMessage();
    // Starts the send guard: further sends are ignored for the next 650 ms.
    void markSending();

    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBar();
    void handleCaptureEnd(const QVariant& requester, const QVariantMap& userInfo);
    void handOverFiles(const QStringList& files);
    void insertMention(const QString& jid, const QString& nickName, QTextCursor& cursor);

    MyTextView* m_myTextView = nullptr;
    std::shared_ptr<NBChatMsgViewModel> m_chatMsgModel;
    InputDelegate* m_delegate = nullptr;
    bool m_isSMSMessage = false;
    bool m_isSending = false;
    qint64 m_sentAtMs = 0;
    AppUserPtr m_chatUser;
    QPointer<Popover> m_emojiPopover;
    PopViewController* m_popViewContrller = nullptr;
    AppView* m_btnBaseView = nullptr;
    AppButton* m_emotionButton = nullptr;
    AppButton* m_captureButton = nullptr;
    AppButton* m_photoButton = nullptr;
    QList<QWidget*> m_listControls;
    QPointer<OpenPanel> m_photoPanel;
    QPointer<OpenPanel> m_filePanel;
    quint64 m_captureObserver = 0;
    bool m_cutting = false;
};
