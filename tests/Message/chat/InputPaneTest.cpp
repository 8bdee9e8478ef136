// ctest-label: ui
#include "Message/chat/InputPaneFixture.h"

namespace {

// Runs the four pairs of preference and modifier through one pane. Each round types its own text,
// hello1 to hello4, so something left over from an earlier round cannot satisfy a later check.
TEST_F(InputPaneTest, ReturnAndCtrlReturnSendByThePreference)
{
    struct Case
    {
        const char* preference;
        Qt::KeyboardModifiers modifiers;
        bool sends;
    };
    // Under each preference exactly one of the two key presses sends: plain Return for the first,
    // Ctrl with Return for the second. The plus sign in the second preference is the full-width
    // character, so the same label with an ASCII plus would be a different string.
    const Case cases[] = {
        {"Return", Qt::NoModifier, true},
        {"Return", Qt::ControlModifier, false},
        {"⌘＋Return", Qt::NoModifier, false},
        {"⌘＋Return", Qt::ControlModifier, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preference) +
                     (c.modifiers == Qt::ControlModifier ? " with Ctrl" : ""));
        me->sendMsgShortcuts = QString::fromUtf8(c.preference);
        // Moves the test clock past the guard that makes the pane ignore a send too soon after the
        // last one. Without it a round could stay silent because of the guard and not because of
        // the preference.
        clock.ms += 1000;
        sent.clear();
        setText(QStringLiteral("hello%1").arg(++round));
        keyClick(text(), Qt::Key_Return, c.modifiers);
        if (c.sends) {
            ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
            EXPECT_EQ(sentTexts(), QStringList{QStringLiteral("hello%1").arg(round)});
            // The pane empties itself once the key event is over.
            ASSERT_TRUE(waitUntil([&] { return text()->document()->isEmpty(); }));
        } else {
            // There is no event to wait for when nothing should happen, so the loop is given time
            // in which a wrong send would show up.
            TestSupport::pumpFor(20);
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(text()->toPlainText().startsWith(QStringLiteral("hello%1").arg(round)));
            // In round 2 the text is hello2 with 6 characters, so 7 are expected: the old text,
            // checked as the prefix, and one line break after it.
            EXPECT_EQ(text()->toPlainText().size(), QStringLiteral("hello%1").arg(round).size() + 1)
                << "the key breaks the line instead";
        }
        saveScreenshot(window, QStringLiteral("send-key-%1").arg(round));
    }
}

// While a composition is open, Return belongs to the input method. The test presses it once during
// the composition and once after the commit, and only the second press may send.
TEST_F(InputPaneTest, ReturnDuringAnInputMethodCompositionSendsNothing)
{
    setText(QStringLiteral("会议"));
    // The first argument is preedit text. It is displayed at the cursor but is not part of the
    // document, so it must not turn up in the message.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(text(), &composing);
    keyClick(text(), Qt::Key_Return);
    TestSupport::pumpFor(10);
    EXPECT_TRUE(sent.empty());

    // An event with no preedit text and a commit string ends the composition and puts the
    // committed character into the document.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(text(), &commit);
    TestSupport::pumpFor(1);
    keyClick(text(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    // The exact match shows three things at once: the preedit letters were dropped, the committed
    // character landed after the existing text, and the first Return left no line break behind.
    EXPECT_EQ(sentTexts(), QStringList{QStringLiteral("会议你")});
}

// Time is counted on the test clock from the first send: a second send at 100 ms is ignored, and
// the same text goes out at 700 ms. The guard's exact length is not pinned, only that it ends
// between those two points.
TEST_F(InputPaneTest, ASecondSendWithinTheGuardIsIgnored)
{
    setText(QStringLiteral("first"));
    keyClick(text(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return text()->document()->isEmpty(); }));
    // The guard outlasts the emptying of the pane, so an empty text does not mean that the next
    // send will be accepted.
    EXPECT_TRUE(pane->isSending());

    clock.ms += 100;
    type(text(), QStringLiteral("second"));
    keyClick(text(), Qt::Key_Return);
    TestSupport::pumpFor(20);
    EXPECT_EQ(sentTexts(), QStringList{QStringLiteral("first")});
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("second")) << "an ignored send keeps the text";
    saveScreenshot(window, QStringLiteral("guard-held"));

    clock.ms += 600; // 700 ms after the first send
    // The state follows from the clock alone: no events are processed between moving the clock and
    // this check.
    EXPECT_FALSE(pane->isSending());
    keyClick(text(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
    EXPECT_EQ(sentTexts(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(InputPaneTest, OnlyTextWithCharactersIsSentAndAnAttachmentAloneCounts)
{
    // Calls the send method directly, so these checks do not depend on the shortcut preference.
    pane->myTextViewSendMessage();
    TestSupport::pumpFor(10);
    EXPECT_TRUE(sent.empty()) << "an empty text";

    insertEmoticon();
    // In the document an emoticon is a single object character. What is sent for it is the
    // emoticon's chs text, as checked below, and not that placeholder.
    ASSERT_EQ(text()->toPlainText(), QString(kObject));
    pane->myTextViewSendMessage();
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sentTexts(), QStringList{HMEmotionTool::defaultEmotions().first()->chs});

    // A picture alone goes up first, then out.
    clock.ms += 1000;
    // The pane empties itself some time after a send. The picture must wait for that, or the late
    // emptying could remove it together with the old text.
    ASSERT_TRUE(waitUntil([&] { return text()->document()->isEmpty(); }));
    ASSERT_TRUE(pane->insertChosenPicture(pictureFile(QStringLiteral("a.png"))));
    pane->myTextViewSendMessage();
    ASSERT_TRUE(waitUntil([&] { return uploader.images.size() == 1; }));
    // The test plays the server here. The second message appears after this answer, and its text
    // is the address the answer carries.
    uploader.images[0].done(true, FakeUploader::answer(QStringLiteral("http://files/p/1.jpg")));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
    EXPECT_EQ(sentTexts().last(), QStringLiteral("http://files/p/1.jpg"));
}

// Builds one document holding text, an emoticon, mentions and a picture, then follows it through
// two steps: the runs read from the document, and the items of the message shown in the model.
TEST_F(InputPaneTest, TheComposedRunsReachTheModelInOrder)
{
    const AppUserPtr carol = person(kCarol, QStringLiteral("Carol"));
    const AppUserPtr everybody = person(QStringLiteral("all@q"), QStringLiteral("全体成员"));
    setText(QStringLiteral("look\u2028here "));
    insertEmoticon();
    // Sets the position explicitly, so the order of the objects does not depend on where an
    // insertion leaves the cursor.
    text()->moveCursor(QTextCursor::End);
    insertMention(carol);
    ASSERT_TRUE(pane->insertChosenPicture(pictureFile(QStringLiteral("b.png"))));
    text()->moveCursor(QTextCursor::End);
    insertMention(everybody);
    QTextCursor cursor = text()->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("!"));
    // A second paragraph (Return under the Ctrl-Return preference).
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("bye"));
    // One letter per object in document order: e for the emoticon, m for a mention, p for the
    // picture.
    ASSERT_EQ(objectKinds(), QStringLiteral("empm"));

    const NBMixMsgInput input = ChatBaseInputViewContrller::mixInputOfDocument(*text()->document());
    QStringList runs;
    for (const NBMixMsgInput::Run& run : input.runs) {
        // Indexed by the numeric value of the run's kind, so the order must match the enumerators
        // of NBMixMsgInput::Kind. Reordering them would mislabel runs, and a fifth kind would need
        // a fifth name.
        static const char* names[] = {"text", "emotion", "mention", "picture"};
        // For a picture only the folder is compared, which shows that the run points at the stored
        // copy without fixing the file's name.
        const QString value = run.kind == NBMixMsgInput::Kind::Picture
                                  ? QFileInfo(run.text).absolutePath()
                                  : run.text;
        runs << QString::fromLatin1(names[int(run.kind)]) + QLatin1Char(':') + value;
    }
    // The space after each mention comes with insertMention(). After the first it forms a run of
    // its own, because the picture follows; after the second it merges with the typed text. The
    // line separator inside a paragraph stays U+2028, while the break between paragraphs becomes a
    // newline.
    EXPECT_EQ(runs, (QStringList{
                        QStringLiteral("text:look\u2028here "),
                        QStringLiteral("emotion:") + HMEmotionTool::defaultEmotions().first()->chs,
                        QStringLiteral("mention:carol@q"),
                        QStringLiteral("text: "),
                        QStringLiteral("picture:") + chatImages(),
                        QStringLiteral("mention:all@q"),
                        QStringLiteral("text: !\nbye"),
                    }));
    saveScreenshot(window, QStringLiteral("composed"));

    pane->myTextViewSendMessage();
    // The test gives no upload answer here, so the message is expected in the model before the
    // picture has an address.
    ASSERT_TRUE(waitUntil([&] { return model->msgRecords().size() == 1; }));
    const auto shown = std::dynamic_pointer_cast<NBMessageMixMsg>(model->msgRecords().first());
    ASSERT_TRUE(shown);
    QList<quint64> types;
    for (const NBMixMsgItemPtr& item : shown->msgContentArray())
        types << item->type;
    // The seven items match the seven runs above one for one. Text and emoticon both have type 0,
    // the picture has 1 and the mentions have 2.
    EXPECT_EQ(types, (QList<quint64>{0, 0, 2, 0, 1, 2, 0}));
    ASSERT_TRUE(waitUntil([&] { return text()->document()->isEmpty(); }));
    // The list of mentioned users has to go with the text, or the next message could start with
    // mentions it does not contain.
    EXPECT_TRUE(text()->atObjArray().isEmpty());
}

// Checks the limit in both modes, 2000 for chat and 500 for SMS, with objects in the text that
// count towards it. The last part covers characters made of two code units, where a cut exactly at
// the limit would split them.
TEST_F(InputPaneTest, TheLengthLimitCutsOnlyWhatLiesBeyondIt)
{
    struct Case
    {
        const char* what;
        bool sms;
        int limit;
    };
    for (const Case& c : {Case{"chat", false, 2000}, Case{"SMS", true, 500}}) {
        SCOPED_TRACE(c.what);
        text()->clear();
        if (c.sms)
            pane->btnSendSMSDown();
        else
            pane->btnQuiteSMSDown();
        pane->textDidChange();
        TestSupport::pumpFor(1);
        ASSERT_EQ(pane->maxLength(), c.limit);
        insertEmoticon();
        insertMention(person(kCarol, QStringLiteral("Carol")));
        ASSERT_TRUE(pane->insertChosenPicture(pictureFile(QStringLiteral("c.png"))));
        QTextCursor cursor = text()->textCursor();
        cursor.movePosition(QTextCursor::End);
        // Exactly at the limit nothing changes.
        cursor.insertText(QString(c.limit - 4, QLatin1Char('x')));
        // The document's count includes the closing paragraph separator, so an empty document
        // reports 1. The 4 left free above are the emoticon, the mention, the space after the
        // mention and the picture; for SMS that gives 4 + 496 = 500.
        EXPECT_EQ(text()->document()->characterCount() - 1, c.limit);
        EXPECT_EQ(objectKinds(), QStringLiteral("emp"));
        // One more character, typed or pasted, is cut off; the attachments stay.
        cursor.movePosition(QTextCursor::End);
        // Both letters lie beyond the limit, so the count stays the same and the text still ends
        // in x. Cutting elsewhere would lose an attachment or older text.
        cursor.insertText(QStringLiteral("yz"));
        EXPECT_EQ(text()->document()->characterCount() - 1, c.limit);
        EXPECT_EQ(objectKinds(), QStringLiteral("emp"));
        EXPECT_TRUE(text()->toPlainText().endsWith(QStringLiteral("xxx")));
    }
    // A character outside the basic plane is not cut in half.
    pane->btnQuiteSMSDown();
    // Leaving SMS mode empties the text with a delay. Letting that happen first keeps it from
    // wiping the text inserted next.
    TestSupport::pumpFor(1);
    QTextCursor cursor = text()->textCursor();
    // The emoji is a surrogate pair, so the text has 1999 + 2 = 2001 code units. Cutting at 2000
    // would leave half a pair; the whole character goes and 1999 remain.
    cursor.insertText(QString(1999, QLatin1Char('x')) + QStringLiteral("\U0001F600"));
    EXPECT_EQ(text()->toPlainText(), QString(1999, QLatin1Char('x')));
    // Nor a letter and the mark drawn on it.
    text()->clear();
    cursor = text()->textCursor();
    // The letter e and the combining accent U+0301 are again two code units. Cutting at 2000 would
    // keep a bare e, which is a different character from the one entered.
    cursor.insertText(QString(1999, QLatin1Char('x')) + QStringLiteral("e\u0301"));
    EXPECT_EQ(text()->toPlainText(), QString(1999, QLatin1Char('x')));
}

TEST_F(InputPaneTest, PeerKindsDecideTheButtonsAndSMSMode)
{
    struct Case
    {
        int userType;
        bool chatButtons;
        bool fileButton;
        bool sms;
        bool leaveVisible;
        bool leaveEnabled;
    };
    // Kinds 0 and 2 behave alike, and kind 1 differ only in lacking the file button. Kind 3 forces
    // SMS mode: the button for leaving it is visible but disabled, so the user cannot switch back
    // to chat with it.
    const Case cases[] = {
        {0, true, true, false, false, true},
        {1, true, false, false, false, true},
        {2, true, true, false, false, true},
        {3, false, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userType);
        setText(QStringLiteral("draft"));
        pane->loadData(person(kBob, QStringLiteral("Bob"), c.userType));
        TestSupport::pumpFor(1);
        // isVisibleTo() asks whether the button would show if the pane did, so the result does not
        // depend on the state of the window around it.
        EXPECT_EQ(pane->emotionButton()->isVisibleTo(pane), c.chatButtons);
        EXPECT_EQ(pane->photoButton()->isVisibleTo(pane), c.chatButtons);
        EXPECT_EQ(pane->smsButton()->isVisibleTo(pane), c.chatButtons);
        EXPECT_EQ(pane->fileButton()->isVisibleTo(pane), c.fileButton);
        EXPECT_EQ(pane->isSMSMessage(), c.sms);
        EXPECT_EQ(pane->quiteSMSButton()->isVisibleTo(pane), c.leaveVisible);
        EXPECT_EQ(pane->quiteSMSButton()->isEnabled(), c.leaveEnabled);
        // Entering SMS mode empties the text, a restored draft with it.
        EXPECT_EQ(text()->document()->isEmpty(), c.sms);
        saveScreenshot(window, QStringLiteral("peer-kind-%1").arg(c.userType));
    }
}

TEST_F(InputPaneTest, SMSModeSendsPlainTextAndTheButtonsSwitchBack)
{
    setText(QStringLiteral("typed"));
    pane->btnSendSMSDown();
    ASSERT_TRUE(pane->isSMSMessage());
    // The mode changes at once, but the text is emptied later, hence an assertion above and a wait
    // here.
    ASSERT_TRUE(waitUntil([&] { return text()->document()->isEmpty(); }));
    EXPECT_FALSE(pane->emotionButton()->isVisibleTo(pane));
    EXPECT_TRUE(pane->quiteSMSButton()->isVisibleTo(pane));

    type(text(), QStringLiteral("line"));
    // Shift with Return breaks the line in SMS mode, and the break reaches the sent text as a
    // newline.
    keyClick(text(), Qt::Key_Return, Qt::ShiftModifier);
    type(text(), QStringLiteral("two"));
    saveScreenshot(window, QStringLiteral("sms-mode"));
    keyClick(text(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    EXPECT_EQ(sentTexts(), QStringList{QStringLiteral("SMS:line\ntwo")});
    ASSERT_TRUE(waitUntil([&] { return text()->document()->isEmpty(); }));

    // Leaving SMS mode discards the unsent text just as entering it does.
    setText(QStringLiteral("more"));
    pane->btnQuiteSMSDown();
    EXPECT_FALSE(pane->isSMSMessage());
    ASSERT_TRUE(waitUntil([&] { return text()->document()->isEmpty(); }));
    for (AppButton* button : {pane->emotionButton(), pane->captureButton(), pane->photoButton(),
                              pane->fileButton(), pane->smsButton()})
        EXPECT_TRUE(button->isVisibleTo(pane));
    EXPECT_FALSE(pane->quiteSMSButton()->isVisibleTo(pane));
    saveScreenshot(window, QStringLiteral("sms-mode-left"));
}

TEST_F(InputPaneTest, DroppedFilesReachTheDelegateAndTheTextStays)
{
    const QString dir = TestSupport::freshDir(QStringLiteral("drop"));
    // These names hold characters with a meaning in URLs. Unescaped, # would start a fragment, ? a
    // query, and %41 would be read as the letter A, so the path coming back would name another
    // file.
    const QStringList names{QStringLiteral("plain.txt"), QStringLiteral("a#b?c.txt"),
                            QStringLiteral("100%41 x.txt"), QStringLiteral("报告 final.pdf")};
    QStringList paths;
    for (const QString& name : names)
        paths << writeFile(dir + QLatin1Char('/') + name, "data");
    setText(QStringLiteral("keep me"));
    drop(paths);
    // Four files dropped together arrive as one list, not as four calls.
    ASSERT_EQ(files.lists.size(), 1);
    QStringList back;
    for (const QString& entry : files.lists.first()) {
        EXPECT_TRUE(entry.startsWith(QStringLiteral("file://"))) << entry.toStdString();
        back << QUrl(entry).toLocalFile();
    }
    EXPECT_EQ(back, paths) << "every entry names exactly the dropped file";
    TestSupport::pumpFor(10);
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("keep me"));
    saveScreenshot(window, QStringLiteral("dropped-files"));

    // A peer of another account kind takes no files.
    pane->loadData(person(kBob, QStringLiteral("Bob"), 1));
    // Kind 1 is also the one without a file button. The count staying at 1 means that this second
    // drop was not passed on.
    drop(paths);
    EXPECT_EQ(files.lists.size(), 1);
}

TEST_F(InputPaneTest, ChosenFilesGoToTheDelegateThroughThePanel)
{
    const QString dir = TestSupport::freshDir(QStringLiteral("choose"));
    const QString path = writeFile(dir + QStringLiteral("/a b#1.txt"), "data");
    setText(QStringLiteral("typed"));
    // The first panel opens in the home folder, never in the process's working folder.
    UserDefaults::standard().removeObjectForKey(FilePanel::lastDirectoryKey());
    pane->btnSelectFileDown();
    ASSERT_TRUE(pane->filePanel() && pane->filePanel()->dialog());
    QFileDialog* dialog = pane->filePanel()->dialog();
    // Canonical paths resolve symbolic links, so two spellings of the same folder compare equal.
    EXPECT_EQ(dialog->directory().canonicalPath(), QDir::home().canonicalPath());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    dialog->setDirectory(dir);
    dialog->selectFile(path);
    // QFileDialog declares accept() protected while QDialog has it public. The call is virtual, so
    // the file dialog's own handling still runs.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_EQ(files.lists.size(), 1);
    ASSERT_EQ(files.lists.first().size(), 1);
    EXPECT_EQ(QUrl(files.lists.first().first()).toLocalFile(), path);
    TestSupport::pumpFor(10);
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("typed"));

    // A cancelled panel changes nothing; it opened where the last file was chosen.
    ASSERT_TRUE(waitUntil([&] { return !pane->filePanel(); }));
    // Pressed only after the first panel is gone, so the pointer read next belongs to the new one.
    pane->btnSelectFileDown();
    ASSERT_TRUE(pane->filePanel() && pane->filePanel()->dialog());
    EXPECT_EQ(pane->filePanel()->dialog()->directory().canonicalPath(), QDir(dir).canonicalPath());
    pane->filePanel()->dialog()->reject();
    EXPECT_EQ(files.lists.size(), 1);
}

// Stores a draft for Bob with all three kinds of object and one for Carol with plain text, then
// restores both in the same pane. Clearing the text before each restore ensures that what is
// compared came from the draft.
TEST_F(InputPaneTest, DraftsAreKeptAndRestoredPerConversation)
{
    const QString carolJid = kCarol;
    setText(QStringLiteral("to bob "));
    insertEmoticon();
    insertMention(person(kCarol, QStringLiteral("Carol")));
    text()->moveCursor(QTextCursor::End);
    ASSERT_TRUE(pane->insertChosenPicture(pictureFile(QStringLiteral("d.png"))));
    ASSERT_EQ(objectKinds(), QStringLiteral("emp"));
    saveScreenshot(window, QStringLiteral("draft-bob"));
    const QString bobText = text()->toPlainText();
    const QStringList picturesBefore = storedPictures();
    pane->storeDraftForJid(kBob);

    // Carol's conversation opens in the same pane.
    text()->clear();
    pane->loadData(person(carolJid, QStringLiteral("Carol")));
    EXPECT_FALSE(pane->restoreDraftForJid(carolJid)) << "no draft yet";
    type(text(), QStringLiteral("to carol"));
    pane->storeDraftForJid(carolJid);
    // Both entries must be present together: storing Carol's draft may not replace Bob's.
    ASSERT_TRUE(waitUntil([&] {
        return AppCenter::sharedInstance().draftDic().contains(kBob) &&
               AppCenter::sharedInstance().draftDic().contains(carolJid);
    }));

    text()->clear();
    pane->loadData(bob);
    ASSERT_TRUE(pane->restoreDraftForJid(kBob));
    EXPECT_EQ(text()->toPlainText(), bobText);
    EXPECT_EQ(objectKinds(), QStringLiteral("emp"));
    ASSERT_FALSE(text()->atObjArray().isEmpty());
    // The mention returns as an object tied to its user, not just as a name in the text.
    EXPECT_EQ(text()->atObjArray().last()->user->Jid, kCarol);
    EXPECT_EQ(storedPictures(), picturesBefore) << "the draft's picture is the stored one";
    const NBMixMsgInput restored =
        ChatBaseInputViewContrller::mixInputOfDocument(*text()->document());
    // The five runs are the text, the emoticon, the mention, the space after it and the picture,
    // which puts the mention at index 2.
    ASSERT_EQ(restored.runs.size(), 5);
    EXPECT_EQ(restored.runs[2].text, kCarol);
    saveScreenshot(window, QStringLiteral("draft-bob-restored"));

    text()->clear();
    ASSERT_TRUE(pane->restoreDraftForJid(carolJid));
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("to carol"));

    // A draft can name only pictures this account stored.
    AppCenter::sharedInstance().draftDic().insert(
        QStringLiteral("eve@q"), QStringLiteral(R"({"runs":[{"text":"x"},{"picture":"%1"}]})")
                                     .arg(pictureFile(QStringLiteral("e.png"))));
    text()->clear();
    ASSERT_TRUE(pane->restoreDraftForJid(QStringLiteral("eve@q")));
    // The restore still succeeds, reduced to the text run. The plain text being exactly x shows
    // that no object character was inserted for the picture.
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("x"));

    // An emptied conversation keeps no draft.
    text()->clear();
    pane->storeDraftForJid(carolJid);
    ASSERT_TRUE(waitUntil([&] {
        // The fallback value is not empty, so a missing entry does not end the wait. It ends when
        // the entry exists and holds an empty string, which the restore below treats as no draft.
        return AppCenter::sharedInstance()
            .draftDic()
            .value(carolJid, QStringLiteral("?"))
            .isEmpty();
    }));
    EXPECT_FALSE(pane->restoreDraftForJid(carolJid));
}

TEST_F(InputPaneTest, ChosenPicturesAreStoredAndInsertedBeforeTheSelection)
{
    const QString folder = TestSupport::freshDir(QStringLiteral("photos"));
    // A small picture keeps its bytes, whatever its format.
    const QByteArray small = encoded(noisePicture(120, 80), "PNG");
    // Keeps the sample on the intended side of 512000 bytes; the large photograph is checked to
    // lie above it.
    ASSERT_LT(small.size(), 512000);
    const QString smallPath = writeFile(folder + QStringLiteral("/small.png"), small);
    setText(QStringLiteral("abcdef"));
    QTextCursor selection = text()->textCursor();
    selection.setPosition(2);
    selection.setPosition(4, QTextCursor::KeepAnchor);
    text()->setTextCursor(selection);
    ASSERT_TRUE(pane->insertChosenPicture(smallPath));
    ASSERT_EQ(storedPictures().size(), 1);
    const QString stored = storedPictures().first();
    // The stored name ends in .jpg even though the bytes are the unchanged PNG, so the extension
    // does not tell the format.
    EXPECT_TRUE(stored.endsWith(QStringLiteral(".jpg")));
    QFile storedFile(chatImages() + QLatin1Char('/') + stored);
    ASSERT_TRUE(storedFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(storedFile.readAll(), small);
    // The picture goes in at position 2, where the selection starts, and pushes the selected cd
    // from 2–4 to 3–5 instead of replacing it.
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("ab") + kObject + QStringLiteral("cdef"));
    EXPECT_EQ(text()->textCursor().selectedText(), QStringLiteral("cd"))
        << "the selection stays in place";
    saveScreenshot(window, QStringLiteral("picture-chosen"));

    // A large photograph is scaled down.
    const QByteArray large = encoded(noisePicture(3000, 2000), "JPEG", 95);
    ASSERT_GT(large.size(), 512000);
    ASSERT_TRUE(pane->insertChosenPicture(writeFile(folder + QStringLiteral("/big.jpg"), large)));
    ASSERT_EQ(storedPictures().size(), 2);
    QStringList all = storedPictures();
    all.removeAll(stored);
    // The stored picture is 1280 pixels wide where the original had 3000. Its name is found by
    // taking the first picture's name out of the list.
    EXPECT_EQ(QImageReader(chatImages() + QLatin1Char('/') + all.first()).size().width(), 1280);

    // A file that is no picture is refused and nothing is stored.
    EXPECT_FALSE(
        pane->insertChosenPicture(writeFile(folder + QStringLiteral("/fake.png"), "text")));
    EXPECT_FALSE(pane->insertChosenPicture(folder + QStringLiteral("/missing.png")));
    EXPECT_EQ(storedPictures().size(), 2);
    TestSupport::pumpFor(10);
    EXPECT_TRUE(sent.empty()) << "nothing goes out before a send";
    EXPECT_TRUE(uploader.images.empty());
}

TEST_F(InputPaneTest, TheScreenshotGoesIntoTheOpenConversationOnly)
{
    int started = 0;
    // Puts a counter in place of the real screen capture. It has to be set before the click that
    // uses it.
    ChatBaseInputViewContrller::setCaptureStarter([&] { ++started; });
    pane->captureButton()->click();
    EXPECT_EQ(started, 1);

    // A pane that is not shown (another page of the tab) takes nothing.
    InputViewController hidden;
    hidden.loadData(person(kCarol, QStringLiteral("Carol")));

    const QString capture =
        QString::fromLatin1(ChatBaseInputViewContrller::kCaptureEndNotification);
    // The end notification without an image stands for a capture the user gave up.
    NotificationCenter::defaultCenter().post(capture);
    EXPECT_TRUE(text()->document()->isEmpty()) << "a cancelled capture";

    setText(QStringLiteral("x-replaced-y"));
    QTextCursor selection = text()->textCursor();
    selection.setPosition(1);
    // Positions 1 to 11 cover the ten characters of -replaced-, leaving x and y. Unlike a chosen
    // picture or an emoticon, a screenshot replaces the selection.
    selection.setPosition(11, QTextCursor::KeepAnchor);
    text()->setTextCursor(selection);
    QImage shot(200, 120, QImage::Format_RGB32);
    shot.fill(QColor(30, 120, 200));
    NotificationCenter::defaultCenter().post(capture, {}, {{QStringLiteral("image"), shot}});
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("x") + kObject + QStringLiteral("y"));
    EXPECT_EQ(objectKinds(), QStringLiteral("p"));
    EXPECT_TRUE(hidden.myTextView()->document()->isEmpty());
    ASSERT_EQ(storedPictures().size(), 1);
    QImageReader reader(chatImages() + QLatin1Char('/') + storedPictures().first());
    // The capture arrives as an image in memory, so it has to be encoded, here as JPEG, with its
    // 200 by 120 size unchanged.
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(200, 120));
    saveScreenshot(window, QStringLiteral("screenshot-inserted"));
}

TEST_F(InputPaneTest, APickedEmoticonGoesBeforeTheSelectionAndThePopoverCloses)
{
    pane->emotionButton()->click();
    ASSERT_TRUE(pane->emojiPopover());
    ASSERT_TRUE(waitUntil([&] { return pane->emojiPopover()->isVisible(); }));
    PopViewController* picker = pane->popViewContrller();
    EXPECT_EQ(picker->numberOfCellsInCollectionView(picker->collectionView1()),
              HMEmotionTool::defaultEmotions().size());
    saveScreenshot(*pane->emojiPopover(), QStringLiteral("emoticon-popover"));

    setText(QStringLiteral("abcd"));
    QTextCursor selection = text()->textCursor();
    selection.setPosition(1);
    selection.setPosition(3, QTextCursor::KeepAnchor);
    text()->setTextCursor(selection);
    // Takes the fourth emoticon, or the last one when there are fewer than four.
    const qint64 index = std::min<qint64>(3, HMEmotionTool::defaultEmotions().size() - 1);
    // The cell is looked up only after a reload and a turn of the event loop, so that the view has
    // had the chance to build it.
    picker->collectionView1()->reloadData();
    TestSupport::pumpFor(1);
    IconShelfCell* cell = picker->collectionView1()->cellAtIndex(index);
    ASSERT_NE(cell, nullptr);
    // Calls the selection handler directly; the cell itself is only checked to exist.
    picker->collectionViewDidSelectCellAtIndex(picker->collectionView1(), index);
    EXPECT_FALSE(pane->emojiPopover()->isVisible());
    EXPECT_EQ(text()->toPlainText(), QStringLiteral("a") + kObject + QStringLiteral("bcd"));
    // The emoticon went in at position 1, so the selection moved from 1–3 to 2–4 and still covers
    // bc.
    EXPECT_EQ(text()->textCursor().selectedText(), QStringLiteral("bc"));
    const NBMixMsgInput input = ChatBaseInputViewContrller::mixInputOfDocument(*text()->document());
    ASSERT_EQ(input.runs.size(), 3);
    EXPECT_EQ(input.runs[1].text, HMEmotionTool::defaultEmotions().at(index)->chs);
    saveScreenshot(window, QStringLiteral("emoticon-picked"));
}

TEST_F(InputPaneTest, HelperAndServicePanesTakeNoFilesAndKeepTheText)
{
    HelperInputViewController helper;
    ServiceInputViewController service;
    for (ChatBaseInputViewContrller* other :
         std::initializer_list<ChatBaseInputViewContrller*>{&helper, &service}) {
        other->loadData(person(QStringLiteral("sec@q"), QStringLiteral("助手")));
        // The two accessors differ by one letter: in these panes chatUser() stays null, while
        // chatUsr(), checked after the loop, holds the loaded peer.
        EXPECT_EQ(other->chatUser(), nullptr);
        other->myTextView()->setPlainText(QStringLiteral("kept"));
        // Hands over a file list as a drop would; the text must survive it.
        other->myTextViewFileList({QStringLiteral("/tmp/x.txt")});
        TestSupport::pumpFor(5);
        EXPECT_EQ(other->myTextView()->toPlainText(), QStringLiteral("kept"));
    }
    EXPECT_EQ(helper.chatUsr()->Jid, QStringLiteral("sec@q"));
    EXPECT_EQ(service.chatUsr()->Jid, QStringLiteral("sec@q"));

    ASSERT_NE(helper.feedBackButton(), nullptr);
    helper.resize(600, 130);
    helper.show();
    helper.feedBackButton()->click();
    NBFeedBackController& feedback = NBFeedBackController::shareInsdtance();
    EXPECT_TRUE(waitUntil([&] { return feedback.isVisible(); }));
    saveScreenshot(helper, QStringLiteral("helper"));
    // The feedback window is a shared instance, so it is closed here instead of staying open for
    // the tests that follow.
    feedback.close();
}

} // namespace
