// ctest-label: ui
#include "Message/Main/View/cell/MsgCell/CellsFixture.h"

namespace {

// Tests the file message cell: which views it shows in each transfer state, what its buttons
// report to the list, which local files it will open, and how it displays progress. The messages
// come from file() and the cells from shown(), and later changes reach a cell through
// configWithModel or getProgress. Button results are read from a Recorder, and opened addresses
// from a UrlOpenRecorder. Where a list would redraw a row, the tests configure the same cell
// again.
TEST_F(CellsTest, FileCellShowsTheTransferState)
{
    // One bit for each view, so the visible set is a single number. State 0, for example, expects
    // 2 + 4 + 8 = 14, and a view that should be hidden makes the comparison fail just like a
    // missing one.
    enum : unsigned {
        Upload = 1,
        Download = 2,
        Cancel = 4,
        Status = 8,
        Size = 16,
        Speed = 32,
        Bar = 64,
        Open = 128,
        Folder = 256,
        Forward = 512
    };
    const unsigned finished = Status | Open | Folder | Forward;
    // Both sides show the same views in each row; the texts differ for states 4 to 7. An empty
    // text belongs to a row with a hidden status label and is not compared. 42 stands for a state
    // the cell does not know, where nothing may be visible.
    const struct
    {
        int state;
        unsigned own;
        const char* ownText;
        unsigned others;
        const char* othersText;
    } cases[] = {
        {-1, Upload | Cancel | Status, "等待对方接收...", Upload | Cancel | Status,
         "等待对方接收..."},
        {0, Download | Cancel | Status, "未下载", Download | Cancel | Status, "未下载"},
        {1, Cancel | Status, "等待对方接收...", Cancel | Status, "等待对方接收..."},
        {2, Size | Speed | Bar | Cancel, "", Size | Speed | Bar | Cancel, ""},
        {3, finished, "上传文件成功", finished, "上传文件成功"},
        {4, finished, "发送成功", finished, "1M"},
        {5, Status, "发送失败，对方拒绝接收", Status, "接收失败，对方取消发送"},
        {6, Status, "发送失败，您取消了发送", Status, "接收失败，您取消了接收"},
        {7, Status, "发送失败，网络故障", Status, "接收失败，网络故障"},
        {8, finished, "下载文件成功", finished, "下载文件成功"},
        {9, Size | Speed | Bar | Cancel, "", Size | Speed | Bar | Cancel, ""},
        {42, 0, "", 0, ""},
    };
    for (bool own : {true, false}) {
        // A new cell for each side, then kept for that side's states.
        std::unique_ptr<ChatFileCell> cell;
        for (const auto& c : cases) {
            auto message = file(-1, own);
            // The record's own guard keeps finished states; the cell shows what it is given.
            message->setFileStatus(c.state);
            // If the record has kept another state, the row's expectations do not apply to it and
            // the row is skipped.
            if (message->fileStatus() != c.state)
                continue;
            // The first state creates the cell and the later ones reuse it, so a view left over
            // from the previous state shows up as an extra bit.
            if (!cell)
                cell = shown<ChatFileCell>(message);
            else {
                ChatCellKinds::rowHeight(message);
                cell->configWithModel(message);
            }
            ChatFileCell* v = cell.get();
            // The cell itself is not shown, so isVisible() would be false for all of its views.
            // isVisibleTo tells whether a view would appear together with the cell.
            auto visible = [v](QWidget* w) { return w->isVisibleTo(v); };
            unsigned seen = 0;
            const std::pair<QWidget*, unsigned> views[] = {
                {v->uploadButton(), Upload},     {v->downloadButton(), Download},
                {v->cancelButton(), Cancel},     {v->fileStatusLabel(), Status},
                {v->fileSizeLabel(), Size},      {v->fileSpeedLabel(), Speed},
                {v->fileProgressView(), Bar},    {v->openFileButton(), Open},
                {v->openFolderButton(), Folder}, {v->forwardingFileButton(), Forward}};
            for (const auto& [view, bit] : views)
                seen |= visible(view) ? bit : 0;
            EXPECT_EQ(seen, own ? c.own : c.others) << c.state << " own " << own;
            if (visible(v->fileStatusLabel())) {
                EXPECT_EQ(v->fileStatusLabel()->text(),
                          QString::fromUtf8(own ? c.ownText : c.othersText))
                    << c.state;
            }
            EXPECT_FALSE(visible(v->ai()));
            EXPECT_FALSE(visible(v->btnReSend()));
            // The bubble keeps this size whatever the state shows in it.
            EXPECT_EQ(v->bubbleBg()->size(), QSize(260, 85));
        }
    }
}

TEST_F(CellsTest, FileCellButtonsGoToTheList)
{
    Recorder recorder;
    auto received = file(0, false);
    auto cell = shown<ChatFileCell>(received);
    cell->show();
    cell->setDelegate(&recorder);
    // Set after the cell was configured, and still expected on both buttons: the tags recorded
    // below are 4 and 4.
    cell->setCellTag(4);
    ViewEvents::click(cell->downloadButton());
    // The click alone hides the button; the message is still in state 0. That is why configuring
    // the cell with the same message brings the button back further down.
    EXPECT_FALSE(cell->downloadButton()->isVisibleTo(cell.get()));
    ViewEvents::click(cell->cancelButton());
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("download"), QStringLiteral("cancel")}));
    EXPECT_EQ(recorder.buttonTags, (QList<int>{4, 4}));
    // The list redraws the row with the new state.
    cell->configWithModel(received);
    EXPECT_TRUE(cell->downloadButton()->isVisibleTo(cell.get()));
    cell->setDelegate(nullptr);
    // Without a delegate the button still hides itself, but nothing is reported, so the count
    // stays at 2.
    ViewEvents::click(cell->downloadButton());
    EXPECT_FALSE(cell->downloadButton()->isVisibleTo(cell.get()));
    EXPECT_EQ(recorder.calls.size(), 2);
}

TEST_F(CellsTest, FileCellOpensOnlyFilesThatAreThere)
{
    // Includes file, the scheme local files are opened with, so the test records the address and
    // no program starts.
    UrlOpenRecorder opener{{QStringLiteral("http"), QStringLiteral("https"),
                            QStringLiteral("mailto"), QStringLiteral("file"),
                            QStringLiteral("ftp")}};
    Recorder recorder;
    const QString downloads = Paths::downloads();
    QDir().mkpath(downloads);
    const QString kept = downloads + QStringLiteral("/report.docx");
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::WriteOnly));
    keptFile.write("doc");
    // Closed so that the content is on disk before a cell looks at the file.
    keptFile.close();
    const QString elsewhere =
        TestSupport::freshDir(QStringLiteral("elsewhere")) + QStringLiteral("/tool.sh");
    QFile other(elsewhere);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    // Received programs and launchers: shown in their folder, never started.
    const auto received = [&](const QString& name, const QByteArray& bytes) {
        const QString path = downloads + u'/' + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        return path;
    };
    // Written without an execute permission, so the cell has to recognise a script by its name or
    // content.
    const QString script = received(QStringLiteral("setup.sh"), "#!/bin/sh\necho hi\n");
    const QString launcher =
        received(QStringLiteral("tool.desktop"), "[Desktop Entry]\nType=Application\nExec=sh\n");
    // The bytes of a real program are copied under a name without an ending, and the execute
    // permission is not copied along. Just the content tells what it is. The test needs /bin/true
    // to be present.
    QFile elf(QStringLiteral("/bin/true"));
    ASSERT_TRUE(elf.open(QIODevice::ReadOnly));
    const QString program = received(QStringLiteral("invoice"), elf.readAll());
    const QString marked = received(QStringLiteral("notes.txt"), "plain");
    // The opposite case: a harmless name and plain text, where the execute permission alone makes
    // the cell show the folder.
    QFile(marked).setPermissions(QFile(marked).permissions() | QFileDevice::ExeOwner);

    enum Outcome { Refused, OpensFile, ShowsFolder };
    // A received file must exist and lie in the download folder, otherwise it is refused; if it
    // can be run, its folder is opened instead. The user's own files open directly, which is why
    // the same script appears twice with different outcomes.
    const struct
    {
        QString path;
        bool own;
        Outcome outcome;
    } cases[] = {
        {kept, false, OpensFile},
        {elsewhere, false, Refused},  // a received file outside the download folder
        {elsewhere, true, OpensFile}, // the user's own file, where he chose it
        {downloads + QStringLiteral("/gone.docx"), false, Refused},
        {script, false, ShowsFolder},
        {launcher, false, ShowsFolder},
        {program, false, ShowsFolder},
        {marked, false, ShowsFolder},
        {script, true, OpensFile},
    };
    for (const auto& c : cases) {
        auto message = file(8, c.own);
        message->localFileName = c.path;
        auto cell = shown<ChatFileCell>(message);
        cell->setDelegate(&recorder);
        cell->setCellTag(9);
        // Recorder and opener serve all the cases, so both are emptied before the handler runs.
        recorder.calls.clear();
        opener.opened.clear();
        cell->openFileBtnDown(cell->openFileButton());
        if (c.outcome == Refused) {
            EXPECT_TRUE(opener.opened.isEmpty()) << qPrintable(c.path);
            // A refusal is not silent: the list is told that the file of row 9 has moved.
            EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("moved 9")});
            continue;
        }
        const QFileInfo info(c.path);
        ASSERT_EQ(opener.opened.size(), 1) << qPrintable(c.path);
        // The expected address has symbolic links resolved: the file itself, or the folder it
        // really lies in. Refused cases have left the loop by now, which matters because a missing
        // file has no canonical path.
        EXPECT_EQ(opener.opened[0],
                  QUrl::fromLocalFile(c.outcome == OpensFile ? info.canonicalFilePath()
                                                             : info.canonicalPath()))
            << qPrintable(c.path);
        EXPECT_TRUE(recorder.calls.isEmpty());
    }
    auto gone = file(8, false);
    gone->localFileName = downloads + QStringLiteral("/gone.docx");
    auto cell = shown<ChatFileCell>(gone);
    cell->setDelegate(&recorder);
    cell->setCellTag(2);
    recorder.calls.clear();
    // Forwarding a missing file reports it as moved and must not reach the forward callback;
    // opening its folder gives the same report, hence two entries.
    cell->forwardingFileBtnDown(cell->forwardingFileButton());
    cell->openFolderBtnDown(cell->openFolderButton());
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("moved 2"), QStringLiteral("moved 2")}));
}

TEST_F(CellsTest, FileProgressIsKeptAndClamped)
{
    auto message = file(2, true);
    message->progress = 0.25;
    message->fileSpeed = QStringLiteral("120KB/s");
    auto cell = shown<ChatFileCell>(message);
    EXPECT_DOUBLE_EQ(cell->fileProgress()->doubleValue(), 0.25);
    EXPECT_EQ(cell->fileSpeedLabel()->text(), QStringLiteral("120KB/s"));
    message->progress = 0.6;
    // An empty speed means no new value: the label keeps "120KB/s" while the progress moves on to
    // 0.6.
    message->fileSpeed.clear();
    cell->getProgress(message);
    EXPECT_DOUBLE_EQ(cell->fileProgress()->doubleValue(), 0.6);
    EXPECT_EQ(cell->fileSpeedLabel()->text(), QStringLiteral("120KB/s"));
    // A new width lays the cell out again. The bar must keep its value and still fill the view
    // that holds it.
    cell->resize(900, cell->height());
    EXPECT_DOUBLE_EQ(cell->fileProgress()->doubleValue(), 0.6);
    EXPECT_EQ(cell->fileProgress()->size(), cell->fileProgressView()->size());
    // Values outside 0 to 1 are held at the nearer end: 1.7 becomes 1.0, and the -3 below becomes
    // 0.0.
    message->progress = 1.7;
    cell->getProgress(message);
    EXPECT_DOUBLE_EQ(cell->fileProgress()->doubleValue(), 1.0);
    message->progress = -3;
    cell->getProgress(message);
    EXPECT_DOUBLE_EQ(cell->fileProgress()->doubleValue(), 0.0);
}

// The cells in a list, the way a conversation shows them.
} // namespace
