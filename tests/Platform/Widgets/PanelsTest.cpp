// ctest-label: ui
#include "support/TestSupport.h"

#include "Platform/UserDefaults.h"
#include "Platform/Widgets/AlertSheet.h"
#include "Platform/Widgets/OpenPanel.h"
#include "Platform/Widgets/Popover.h"
#include "Platform/Widgets/SavePanel.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Checks alert sheets, file panels and popovers by operating the real Qt widgets behind them.
// Sheets and panels open without blocking: a test starts one, takes the underlying QMessageBox or
// QFileDialog, clicks or accepts it, and reads the answer that the handler stored. The panel tests
// also share a remembered folder in the standard UserDefaults, so the test of that folder clears
// it before and after. Popover placement is checked as pure geometry first and then on a shown
// window.
QPushButton* buttonTitled(QMessageBox* box, const QString& title)
{
    // The titles must match exactly. An unknown title falls through to the null return.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

TEST(AlertSheetTest, AnswersWithThePositionOfTheChosenButton)
{
    QWidget window;
    window.show();
    AlertSheet alert;
    alert.messageText = QStringLiteral("正在发送文件，退出将导致发送失败");
    alert.informativeText = QStringLiteral("<b>张三</b>");
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    int response = 0;
    // Returns at once with the sheet open, so the test can go on to inspect the box and press a
    // button itself.
    alert.beginSheetModalForWindow(&window, [&](int r) { response = r; });
    QMessageBox* box = alert.messageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), alert.messageText);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The informative text is in a second label that Qt creates under this internal name. Its
    // format is separate from the box's, so it needs its own check for <b> to appear as typed.
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);

    buttonTitled(box, QStringLiteral("取消"))->click();
    // The response follows the order in which the buttons were added, so the second title gives
    // the second code whatever order the platform lays them out in.
    EXPECT_EQ(response, AlertSheet::SecondButtonReturn);
}

TEST(AlertSheetTest, WithoutButtonsItOffersTheInterfacesOk)
{
    QWidget window;
    window.show();
    AlertSheet alert;
    alert.messageText = QStringLiteral("另一个 Tessel 正在使用这台电脑上的数据");
    int response = 0;
    alert.beginSheetModalForWindow(&window, [&](int r) { response = r; });
    QMessageBox* box = alert.messageBox();
    ASSERT_NE(box, nullptr);
    // Fatal on purpose: the lines below take the first button and need the list not to be empty.
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), QStringLiteral("确定"));
    box->buttons().first()->click();
    EXPECT_EQ(response, AlertSheet::FirstButtonReturn);
}

TEST(AlertSheetTest, WindowClosedFirstNeverCallsTheHandler)
{
    // Held by pointer so that the test can destroy the window while the sheet is still open on it.
    auto window = std::make_unique<QWidget>();
    window->show();
    AlertSheet alert;
    alert.addButtonWithTitle(QStringLiteral("确定"));
    bool called = false;
    alert.beginSheetModalForWindow(window.get(), [&](int) { called = true; });
    ASSERT_NE(alert.messageBox(), nullptr);
    window.reset();
    // Gives deletions that are left to the event loop time to happen before the pointer and the
    // flag are checked.
    TestSupport::pumpFor(20);
    EXPECT_EQ(alert.messageBox(), nullptr);
    EXPECT_FALSE(called);
}

TEST(FilePanelTest, SavePanelAddsTheTypeAndReportsCancel)
{
    const QString dir = TestSupport::freshDir(QStringLiteral("save-panel"));
    QWidget window;
    window.show();
    SavePanel panel;
    // The order matters: the first type is the one added to a name that has none.
    panel.allowedFileTypes = {QStringLiteral("jpg"), QStringLiteral("png")};
    panel.nameFieldLabel = QStringLiteral("存储为:");
    panel.message = QStringLiteral("保存图片");
    panel.directoryURL = QUrl::fromLocalFile(dir);

    struct Case
    {
        QString typed;
        bool accept;
        int response;
        QString saved;
    };
    // "picture" has no suffix and gets the first type, .jpg. "shot.png" already ends in an allowed
    // type and is kept. "other" is cancelled, so no URL is compared for it.
    const QList<Case> cases{
        {QStringLiteral("picture"), true, FilePanel::ModalResponseOK,
         dir + QStringLiteral("/picture.jpg")},
        {QStringLiteral("shot.png"), true, FilePanel::ModalResponseOK,
         dir + QStringLiteral("/shot.png")},
        {QStringLiteral("other"), false, FilePanel::ModalResponseCancel, QString()}};
    for (const Case& c : cases) {
        // Declared inside the loop, so the OK of one round cannot pass for the answer of the next.
        int response = -1;
        panel.beginSheetModalForWindow(&window, [&](int r) { response = r; });
        QFileDialog* dialog = panel.dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->labelText(QFileDialog::FileName), QStringLiteral("存储为:"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("保存图片"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("*.jpg *.png")});
        dialog->selectFile(dir + QLatin1Char('/') + c.typed);
        // QFileDialog makes accept() protected while QDialog has it public. The cast gets past
        // that, and since the function is virtual the file dialog's own version still runs.
        if (c.accept)
            static_cast<QDialog*>(dialog)->accept();
        else
            dialog->reject();
        EXPECT_EQ(response, c.response) << c.typed.toStdString();
        if (c.accept) {
            EXPECT_EQ(panel.URL().toLocalFile(), c.saved);
        }
        // Runs the event loop briefly between rounds, so pending work of the closed dialog is done
        // before the same panel opens again.
        TestSupport::pumpFor(1);
    }
}

TEST(FilePanelTest, OpenPanelReturnsTheChosenFiles)
{
    const QString dir = TestSupport::freshDir(QStringLiteral("open-panel"));
    // The file has to exist, because the dialog is in ExistingFile mode and would not accept a
    // missing one.
    QFile file(dir + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    OpenPanel panel;
    panel.directoryURL = QUrl::fromLocalFile(dir);
    int response = -1;
    // A null window is allowed here: the panel then opens without a parent.
    panel.beginSheetModalForWindow(nullptr, [&](int r) { response = r; });
    ASSERT_NE(panel.dialog(), nullptr);
    EXPECT_EQ(panel.dialog()->fileMode(), QFileDialog::ExistingFile);
    panel.dialog()->selectFile(file.fileName());
    static_cast<QDialog*>(panel.dialog())->accept();
    EXPECT_EQ(response, FilePanel::ModalResponseOK);
    EXPECT_EQ(panel.URLs(), QList<QUrl>{QUrl::fromLocalFile(file.fileName())});
    // A leading dot is dropped and an empty entry skipped, so ".gif", an empty string and "tiff"
    // give two patterns.
    EXPECT_EQ(FilePanel::nameFilter({QStringLiteral(".gif"), QString(), QStringLiteral("tiff")}),
              QStringLiteral("*.gif *.tiff"));
}

TEST(FilePanelTest, APanelWithoutAFolderOpensWhereTheLastChoiceWasElseAtHome)
{
    UserDefaults& settings = UserDefaults::standard();
    const QString key = FilePanel::lastDirectoryKey();
    // The setting lives in the shared defaults, so a value left from elsewhere would change where
    // the first panel opens.
    settings.removeObjectForKey(key);
    // Opens the panel, reads its starting folder and cancels, so asking does not itself choose a
    // folder. The empty handler shows that a caller need not pass one. Canonical paths keep
    // symbolic links from making equal folders look different.
    const auto startsIn = [](FilePanel& panel) {
        panel.beginSheetModalForWindow(nullptr, {});
        const QString folder = panel.dialog()->directory().canonicalPath();
        panel.dialog()->reject();
        TestSupport::pumpFor(1);
        return folder;
    };
    const QString home = QDir::home().canonicalPath();
    {
        OpenPanel panel;
        EXPECT_EQ(startsIn(panel), home);
    }
    // A save remembers the folder it saved into; an open of a folder remembers that folder.
    const QString saved = TestSupport::freshDir(QStringLiteral("panel-last-save"));
    SavePanel save;
    save.directoryURL = QUrl::fromLocalFile(saved);
    save.beginSheetModalForWindow(nullptr, {});
    // The file does not exist, which is fine for saving. What matters is that accepting it stores
    // its folder under the key.
    save.dialog()->selectFile(saved + QStringLiteral("/x.txt"));
    static_cast<QDialog*>(save.dialog())->accept();
    EXPECT_EQ(QDir(settings.stringForKey(key)).canonicalPath(), QDir(saved).canonicalPath());
    {
        OpenPanel panel;
        EXPECT_EQ(startsIn(panel), QDir(saved).canonicalPath());
        // A folder of its own wins.
        const QString own = TestSupport::freshDir(QStringLiteral("panel-own"));
        panel.directoryURL = QUrl::fromLocalFile(own);
        EXPECT_EQ(startsIn(panel), QDir(own).canonicalPath());
    }
    // A remembered folder that is gone gives the home folder again.
    ASSERT_TRUE(QDir(saved).removeRecursively());
    {
        // The key still names the deleted folder, as the panels in between were cancelled, so the
        // fallback must come from noticing that the folder is gone.
        OpenPanel panel;
        EXPECT_EQ(startsIn(panel), home);
    }
    settings.removeObjectForKey(key);
}

// The frame sits on the preferred side of the anchor, or flips when the screen ends there, with
// the arrow's tip just off the anchor's middle; the content keeps its size inside border, arrow
// and shadow.
TEST(PopoverTest, FramesSitOnThePreferredSideOrFlipWhenTheScreenEnds)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(200, 100);
    using Edge = Popover::Edge;
    struct Case
    {
        const char* what;
        QRect anchor;
        Edge edge;
        Edge placed;
        // False when the frame had to be pushed sideways, so that its arrow can no longer reach
        // the middle of the anchor.
        bool tipOnAnchor;
    };
    // The anchor at y = 750 leaves about 30 pixels below it for content 100 high, so it flips up;
    // the one at y = 10 has the same trouble above. The last anchor has its middle at x = 19, so a
    // centred frame 200 wide would start near -81 and is moved right instead.
    const std::vector<Case> cases{
        {"below", QRect(400, 300, 100, 20), Edge::Bottom, Edge::Bottom, true},
        {"above", QRect(400, 300, 100, 20), Edge::Top, Edge::Top, true},
        {"right", QRect(400, 300, 100, 20), Edge::Right, Edge::Right, true},
        {"left", QRect(400, 300, 100, 20), Edge::Left, Edge::Left, true},
        {"flips up at the bottom", QRect(400, 750, 100, 20), Edge::Bottom, Edge::Top, true},
        {"flips down at the top", QRect(400, 10, 100, 20), Edge::Top, Edge::Bottom, true},
        {"kept inside on the left", QRect(0, 300, 40, 20), Edge::Bottom, Edge::Bottom, false},
    };
    // The rules hold for a frame without a shadow and for one whose shadow takes up extra room.
    for (const int shadow : {0, int(Popover::kShadow)}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + " shadow " + std::to_string(shadow);
            const Popover::Placement p =
                Popover::placementFor(c.anchor, size, c.edge, screen, shadow);
            EXPECT_TRUE(screen.contains(p.frame)) << what;
            EXPECT_EQ(p.edge, c.placed) << what;
            EXPECT_EQ(p.content.size(), size) << what;
            // The content and the arrow tip are relative to the frame's corner, while the frame
            // itself is in screen coordinates, hence a rectangle of the same size at the origin.
            const QRect window(QPoint(0, 0), p.frame.size());
            EXPECT_TRUE(window.contains(p.content)) << what;
            EXPECT_FALSE(p.content.contains(p.arrowTip)) << what;
            // Moves the tip into screen coordinates, so that it can be compared with the anchor.
            const QPoint tip = p.arrowTip + p.frame.topLeft();
            const QPoint middle = c.anchor.center();
            if (c.tipOnAnchor) {
                switch (p.edge) {
                case Edge::Bottom:
                    // QRect::bottom() is the last row inside, so the anchor at y = 300 with height
                    // 20 ends at 319 and the tip is at 322. Its middle works out as x = 449 by the
                    // same integer rule.
                    EXPECT_EQ(tip, QPoint(middle.x(), c.anchor.bottom() + 3)) << what;
                    break;
                case Edge::Top:
                    EXPECT_EQ(tip, QPoint(middle.x(), c.anchor.top() - 3)) << what;
                    break;
                case Edge::Right:
                    EXPECT_EQ(tip, QPoint(c.anchor.right() + 3, middle.y())) << what;
                    break;
                case Edge::Left:
                    EXPECT_EQ(tip, QPoint(c.anchor.left() - 3, middle.y())) << what;
                    break;
                }
            } else {
                // Pushed inside the screen, the arrow still points along the anchor, off the
                // rounded corner.
                EXPECT_GE(p.arrowTip.x(), Popover::kRadius + Popover::kArrowWidth / 2) << what;
                EXPECT_EQ(tip.y(), c.anchor.bottom() + 3) << what;
            }
        }
    }
}

TEST(PopoverTest, ShowsItsContentAndSaysWhenItCloses)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    Popover popover;
    // The popover becomes the label's parent, as checked below, so it deletes the label with
    // itself and the test must not.
    auto* content = new QLabel(QStringLiteral("@所有人"));
    popover.setContentView(content);
    popover.setContentSize(QSize(150, 80));
    int closes = 0;
    QObject::connect(&popover, &Popover::didClose, [&] { ++closes; });
    popover.showRelativeToRect(QRect(10, 10, 50, 20), &window, Popover::Edge::Bottom);
    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(content->parentWidget(), &popover);
    // The content has its size inside the frame, which the popover draws around it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return content->size() == QSize(150, 80); }));
    EXPECT_EQ(content->geometry(), popover.placement().content);
    // In whole pixels this means at least 150 plus both borders.
    EXPECT_GT(popover.width(), 150 + 2 * Popover::kBorder - 1);
    // The arrow adds to the height only, since a popover below or above its anchor has the arrow
    // on a horizontal edge.
    EXPECT_GE(popover.height(), 80 + 2 * Popover::kBorder + Popover::kArrowHeight);
    const QImage drawn = popover.grab().toImage();
    const QString folder = QStringLiteral(TESSEL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // The picture is for looking at; whether it could be saved does not affect the result.
    drawn.save(folder + QStringLiteral("/popover-frame.png"));
    popover.performClose();
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(closes, 1);
    // Closing a popover that is already closed does nothing, so listeners hear of each closing
    // just once.
    popover.performClose();
    EXPECT_EQ(closes, 1);
}

} // namespace
