/*
 * Runs the input pane in a shown window and lets tests act on it with key, text and drop events,
 * then read back what it did. The pane works on a conversation model for Bob, whose sends end up
 * in the base fixture's `sent`, where sentTexts turns them into strings; files passed to the
 * pane's delegate collect in `files`. Pictures go to a fresh account folder, and the send guard
 * reads a clock that stands still until the test moves it, so two sends in a row need a step of
 * the clock between them.
 */
#pragma once
// The one-to-one input pane in a window over a conversation model whose sends the test sees.
#include "Base/Model/AppUser.h"
#include "Base/Model/AtObj.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/IconShelf.h"
#include "Base/Views/IconShelfCell.h"
#include "Message/Main/View/HMEmotionAttachment.h"
#include "Message/Main/View/HMEmotionTool.h"
#include "Message/Main/View/IconShelfSelectedImageDelegate.h"
#include "Message/Main/View/PopViewController.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/Main/ViewModel/NBMixMsgInput.h"
#include "Message/Main/ViewModel/ViewModelFixture.h"
#include "Message/chat/AtTextAttachment.h"
#include "Message/chat/ChatBaseInputViewContrller.h"
#include "Message/chat/InputDelegate.h"
#include "Message/chat/InputViewController.h"
#include "Message/chat/MyTextView.h"
#include "Message/helper/HelperInputViewController.h"
#include "Message/serviceCenter/ServiceInputViewController.h"
#include "Platform/Clock.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/Widgets/FilePanel.h"
#include "Platform/Widgets/OpenPanel.h"
#include "Platform/Widgets/Popover.h"
#include "Setting/NBFeedBackController.h"
#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QImageReader>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>
#include <ostream>

using TestSupport::waitUntil;

// GoogleTest finds this by argument-dependent lookup, so it stays in the global namespace beside
// QString. Without it a failed comparison would print the string element by element.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline const QString kBob = QStringLiteral("bob@q");
inline const QString kCarol = QStringLiteral("carol@q");
// QTextDocument puts this character where an object such as an inline image sits, so it counts as
// one character in the text.
inline const QChar kObject = QChar::ObjectReplacementCharacter;

inline void keyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = {})
{
    QString typed = text;
    // A real Return key brings "\r" as its text, so the event is given the same unless the caller
    // passes a text.
    if (typed.isEmpty() && (key == Qt::Key_Return || key == Qt::Key_Enter))
        typed = QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key, modifiers, typed);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, typed);
    QApplication::sendEvent(widget, &release);
}

inline void type(QWidget* widget, const QString& text)
{
    // Goes by UTF-16 units: a character outside the basic plane arrives as two key presses, one
    // for each half.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        Qt::Key key = Qt::Key_unknown;
        // Letters count from Key_A, so 'c' is Key_A + 2. Other ASCII characters use their own
        // code, which Qt's key codes share. Beyond ASCII the key is unknown and just the text of
        // the event tells what was typed.
        if (u >= 'a' && u <= 'z')
            key = Qt::Key(Qt::Key_A + (u - 'a'));
        else if (u < 128)
            key = Qt::Key(c.toUpper().unicode());
        keyClick(widget, key, Qt::NoModifier, QString(c));
    }
}

// Keeps one list per call, so two files sent together can be told from two sent one after the
// other.
struct FilesRecorder : InputDelegate
{
    QList<QStringList> lists;
    void chatSendFile(const QStringList& files) override { lists.append(files); }
};

// The clock the send guard reads; the test moves it on by hand.
struct ManualClock
{
    qint64 ms = 1000000;
    ManualClock()
    {
        // Both readings come from the same counter, 1000000 ms and 1000.0 s at the start, so they
        // can't drift apart. The lambdas hold `this`, so the object must stay where it was built
        // until the destructor resets the clock.
        Clock::setSourceForTesting([this] { return double(ms) / 1000.0; }, [this] { return ms; });
    }
    ~ManualClock() { Clock::resetForTesting(); }
};

inline void saveScreenshot(QWidget& widget, const QString& name)
{
    const QString dir = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    widget.grab().save(dir + QStringLiteral("/input-pane-") + name + QStringLiteral(".png"));
}

inline AppUserPtr person(const QString& jid, const QString& nick, int userType = 0)
{
    auto user = std::make_shared<AppUser>();
    user->Jid = jid;
    // The part before the '@' serves as account and profile id: "carol@q" gives "carol".
    user->account = jid.section(QLatin1Char('@'), 0, 0);
    user->profileId = user->account;
    user->nickName = nick;
    user->userType = userType;
    return user;
}

// The fixed seed makes pictures of the same size identical, so their bytes can be compared, and
// the noise keeps the encoded files from shrinking to almost nothing.
inline QImage noisePicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // Format_RGB32 expects the top byte to be 0xff, so it is set over the random value.
        for (int x = 0; x < width; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return picture;
}

// Gives back the path, or a null string on failure, so the call can be used directly as an
// argument. The folder must already exist.
inline QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// A quality of -1 leaves the choice to the format's default. If the image can't be encoded the
// result is empty.
inline QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A signed-in user with a store, a one-to-one pane in a window over Bob's conversation model,
// whose sends the test sees.
class InputPaneTest : public ViewModelTest
{
protected:
    void SetUp() override
    {
        // Comes first because it signs in the user that `appUser` returns below.
        ViewModelTest::SetUp();
        m_savedAccountPath = AppCenter::sharedInstance().accountSavePath();
        // Gives the test an empty place for stored pictures; the old path is put back in TearDown.
        AppCenter::sharedInstance().setAccountSavePath(
            TestSupport::freshDir(QStringLiteral("account")));
        me = AppCenter::sharedInstance().appUser();
        // Makes a plain Return send, which the key helpers rely on.
        me->sendMsgShortcuts = QStringLiteral("Return");
        bob = person(kBob, QStringLiteral("Bob"));
        model = std::make_shared<NBChatMsgViewModel>(bob);

        window.resize(600, 160);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        pane = new InputViewController(&window);
        layout->addWidget(pane);
        // The delegate and the model are in place before loadData, so loading finds both.
        pane->setDelegate(&files);
        pane->setChatMsgModel(model);
        pane->loadData(bob);
        window.show();
        pane->myTextView()->setFocus();
        // The window handle is null until the native window exists, so it is checked first.
        // Exposure is reported through the event loop, hence the wait rather than a plain check.
        ASSERT_TRUE(waitUntil(
            [this] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        // Goes before the model and the store it works with. Deleting a child also takes it out of
        // its parent, so `window` does not delete it again.
        delete pane;
        model.reset();
        me->sendMsgShortcuts = QStringLiteral("Return");
        // Clears the static hook, which would otherwise carry a test's own starter into the next
        // test.
        ChatBaseInputViewContrller::setCaptureStarter({});
        AppCenter::sharedInstance().setAccountSavePath(m_savedAccountPath);
        ViewModelTest::TearDown();
    }

    MyTextView* text() const { return pane->myTextView(); }

    QString chatImages() const
    {
        return AppCenter::sharedInstance().accountSavePath() + QStringLiteral("/ChatImages");
    }
    // Sorted by name so that lists can be compared; empty while the folder has not been created.
    QStringList storedPictures() const
    {
        return QDir(chatImages()).entryList(QDir::Files, QDir::Name);
    }

    void setText(const QString& value)
    {
        text()->clear();
        // textCursor returns a copy, so it has to be set back on the widget to leave the caret
        // behind the inserted text.
        QTextCursor cursor = text()->textCursor();
        cursor.insertText(value);
        text()->setTextCursor(cursor);
    }

    // The texts of what went out, in order: mixed messages by their sections, SMS by its text.
    QStringList sentTexts() const
    {
        QStringList texts;
        // Messages of other kinds are passed over, so the list can be shorter than `sent`.
        for (const Sent& one : sent) {
            if (const auto mix = std::dynamic_pointer_cast<NBMessageMixMsg>(one.message)) {
                QString joined;
                for (const NBMixMsgItemPtr& item : mix->msgContentArray())
                    joined += item->content;
                texts << joined;
            } else if (const auto sms = std::dynamic_pointer_cast<NBChatSmsMsg>(one.message)) {
                // The prefix tells an SMS from a mixed message with the same words: "first"
                // becomes "SMS:first".
                texts << QStringLiteral("SMS:") + sms->contentStr;
            }
        }
        return texts;
    }

    // Kinds of the characters that carry objects: 'e' emoticon, 'm' mention, 'p' picture.
    QString objectKinds() const
    {
        QString kinds;
        const QTextDocument* document = text()->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // A fragment is a stretch of characters with one format, so equal objects side by side
            // can share one. That is why its length counts: two like emoticons in a row give "ee".
            // Plain text adds nothing.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                QChar kind;
                if (!HMEmotionAttachment::chsOfFormat(format).isEmpty())
                    kind = QLatin1Char('e');
                else if (AtTextAttachment::isAtFormat(format))
                    kind = QLatin1Char('m');
                else if (!AppBaseTextView::picturePathOfFormat(format).isEmpty())
                    kind = QLatin1Char('p');
                if (!kind.isNull())
                    kinds += QString(it.fragment().length(), kind);
            }
        }
        return kinds;
    }

    void insertEmoticon()
    {
        // Guards the call to `first`, which needs a non-empty list. The assertion leaves this
        // helper alone, not the test that called it.
        ASSERT_FALSE(HMEmotionTool::defaultEmotions().isEmpty());
        pane->didSelectedImage(QImage(), HMEmotionTool::defaultEmotions().first());
    }
    void insertMention(const AppUserPtr& member) { text()->atViewAtUser(member); }
    QString pictureFile(const QString& name)
    {
        return writeFile(TestSupport::freshDir(QStringLiteral("pictures")) + QLatin1Char('/') +
                             name,
                         encoded(noisePicture(60, 40), "PNG"));
    }

    void drop(const QStringList& paths)
    {
        // The drag events don't own the data, so it is deleted here, after both have been
        // delivered.
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        const QPointF at = text()->viewport()->rect().center();
        // A drop follows an enter, as in a real drag. Both go to the viewport, the part of a
        // scroll area that receives drops.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(text()->viewport(), &enter);
        QDropEvent dropped(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(text()->viewport(), &dropped);
        delete data;
    }

    // Built with the fixture object, so the test clock is already in force when SetUp creates the
    // pane and the model.
    ManualClock clock;
    AppUserPtr me;
    AppUserPtr bob;
    std::shared_ptr<NBChatMsgViewModel> model;
    QWidget window;
    InputViewController* pane = nullptr;
    // Outlives the pane, which holds a pointer to it and is deleted in TearDown.
    FilesRecorder files;
    QString m_savedAccountPath;
};
