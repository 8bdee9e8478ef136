/*
 * Draws a file message as a bubble with an icon, a name and a transfer area in which the file
 * status decides what is visible. The constructor makes all widgets once; configWithModel then
 * binds a message, fills in its values, shows the widgets of its state and finally asks the
 * progress cache for a newer report. Later reports arrive through getProgress and go through the
 * same state display. The transfer and forward buttons put the row in their tag and hand
 * themselves to the delegate, while the two open buttons check the local path here and pass it to
 * the desktop.
 */
#include "ChatFileCell.h"

#include "BubbleImageView.h"
#include "BubbleSize.h"
#include "ProgressIndicator.h"
#include "StripedProgressBar.h"

#include "Base/Category/NSString+Extension.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/NRFileStateCache.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/DesktopOpener.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <algorithm>

namespace {

// Shared by the constructor and resetButtonImages, so a reset brings back exactly the pictures the
// buttons were made with.
const QString kUploadImage = QStringLiteral("上传图标（普通状态）");
const QString kCancelImage = QStringLiteral("取消文件（普通状态）");
const QString kDownloadImage = QStringLiteral("下载文件（普通状态）");

void setGrey(AppLabel* label)
{
    label->setFont(TextMeasure::systemFont(12));
    QPalette grey = label->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    label->setPalette(grey);
}

// Expects a path that is already canonical and resolves only the folder. The added slash keeps
// sibling folders apart: a root of "/home/u/Down" does not accept "/home/u/Downloads/a.txt". A
// folder that does not exist resolves to an empty string, which has to be refused, since "/" alone
// would be a prefix of every absolute Unix path.
bool isInside(const QString& canonical, const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

} // namespace

ChatFileCell::ChatFileCell(const QRect& frame, const QString& identifier, QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边工作圈、富文本、文件、好友申请等"),
                     QStringLiteral("左边工作圈、富文本、文件、好友申请等"));
    QWidget* area = msgView();
    m_fileImage = new AppImageView(area);
    m_fileNameLabel = new AppLabel(area);
    m_fileNameLabel->setFont(TextMeasure::systemFont(13));
    m_fileSizeLabel = new AppLabel(area);
    m_fileSpeedLabel = new AppLabel(area);
    m_fileStatusLabel = new AppLabel(area);
    for (AppLabel* label : {m_fileSizeLabel, m_fileSpeedLabel, m_fileStatusLabel})
        setGrey(label);
    // Right-aligned because layoutContent ties this label's right edge to the end of the progress
    // bar; a changing speed text then grows to the left.
    m_fileSpeedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_uploadButton = makeIconButton(kUploadImage, &ChatFileCell::uploadBtnDown);
    m_cancelButton = makeIconButton(kCancelImage, &ChatFileCell::cancelBtnDown);
    m_downloadButton = makeIconButton(kDownloadImage, &ChatFileCell::downloadBtnDown);
    m_openFileButton = makeTextButton(QStringLiteral("打开"), &ChatFileCell::openFileBtnDown);
    m_openFolderButton =
        makeTextButton(QStringLiteral("打开文件夹"), &ChatFileCell::openFolderBtnDown);
    m_forwardingFileButton =
        makeTextButton(QStringLiteral("转发"), &ChatFileCell::forwardingFileBtnDown);
    m_fileProgressView = new QWidget(area);
    // One bar for the cell's life: a relayout keeps the progress it shows.
    m_fileProgress = new StripedProgressBar(m_fileProgressView);
    // The sizes are set once all widgets exist, so a layout that follows from them finds each one
    // it has to place.
    setMsgViewHeight(kContentHeight);
    setBubbleWidth(kBubbleWidth);
    TLOG_DEBUG(QStringLiteral("FileCell"));
}

// Fills all four image slots with the one picture, so the button has no separate look for its
// alternate state. The handler comes in as a member pointer, which lets one factory serve buttons
// with different actions.
AppButton* ChatFileCell::makeIconButton(const QString& image,
                                        void (ChatFileCell::*action)(AppButton*))
{
    auto* button = new AppButton(msgView());
    button->setBordered(false);
    const QPixmap picture = namedPixmap(image);
    button->setOriginImage(picture);
    button->setOriginAlternateImage(picture);
    button->setImage(picture);
    button->setAlternateImage(picture);
    button->setCursor(Qt::PointingHandCursor);
    button->addTarget([this, action](AppButton* sender) { (this->*action)(sender); });
    return button;
}

// Builds a borderless button that reads as a blue link. Its width is not taken from the title:
// layoutContent gives each link a fixed one, so a longer title needs a change there too.
AppButton* ChatFileCell::makeTextButton(const QString& title,
                                        void (ChatFileCell::*action)(AppButton*))
{
    auto* button = new AppButton(msgView());
    button->setBordered(false);
    button->setText(title);
    button->setFont(TextMeasure::systemFont(12));
    QPalette link = button->palette();
    link.setColor(QPalette::ButtonText, QColor(40, 110, 235));
    button->setPalette(link);
    button->setCursor(Qt::PointingHandCursor);
    button->addTarget([this, action](AppButton* sender) { (this->*action)(sender); });
    return button;
}

// A reused cell comes back still showing its former message, so the caller must run
// configWithModel before it is seen. A new cell is made without a parent.
ChatFileCell* ChatFileCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                          const QString& identifier, QObject* owner)
{
    if (ChatFileCell* cell = reusedCell<ChatFileCell>(tableView, identifier, owner))
        return cell;
    return new ChatFileCell(frame, identifier);
}

// The width is fixed and the name is elided, so the length of the file name never changes the
// size. With a name line of 20 the result is 260 by 115.
QSizeF ChatFileCell::sizeWithContentText(const AppMessagePtr& message)
{
    return BubbleSize::cached(message, [&message] {
        return QSizeF(kBubbleWidth, getNameHeightMsg(message) + kContentHeight);
    });
}

void ChatFileCell::configWithModel(const AppMessagePtr& message)
{
    // The base goes first; the indicator and resend button are hidden after it, because this cell
    // tells the transfer state with its own widgets.
    ChatBaseCell::configWithModel(message);
    ai()->stopAnimation();
    ai()->hide();
    btnReSend()->hide();
    // Null for a message of another class, in which case the method ends below before any file
    // value is drawn.
    m_fileMsg = std::dynamic_pointer_cast<NBChatFileMsg>(message);
    if (message)
        setMsgViewHeight(int(message->cellHeight));
    setBubbleWidth(kBubbleWidth);
    if (!m_fileMsg)
        return;
    showFileImage();
    showMsgValue();
    showFileStatue(m_fileMsg);
    // Comes last so that a cached report replaces the progress and speed showMsgValue took from
    // the record.
    readCachedProgress();
}

// The QPointer turns null when the cell is destroyed before the answer arrives. The shared pointer
// keeps the asked-for message alive, so the address comparison cannot match a newer record placed
// at the same address.
void ChatFileCell::readCachedProgress()
{
    // The record shown may be another copy of the message whose transfer runs: the cache,
    // keyed by the message id, has the transfer's last report.
    QPointer<ChatFileCell> self(this);
    const std::shared_ptr<NBChatFileMsg> shown = m_fileMsg;
    NRFileStateCache::shareInstance().getFileMsgSpeedAndProcess(
        shown, [self, shown](const QString& speed, float progress) {
            // Widgets may be touched only on the GUI thread, so the result is passed to the main
            // queue whatever thread the cache answers on.
            DispatchQueue::main().async([self, shown, speed, progress] {
                // A cell configured again meanwhile shows another message.
                if (!self || self->m_fileMsg != shown)
                    return;
                // The bar runs from 0 to 1; a report of 1.02 is drawn as full and a negative one
                // as empty.
                self->m_fileProgress->setDoubleValue(std::clamp(double(progress), 0.0, 1.0));
                self->m_fileSpeedLabel->setText(speed);
            });
        });
}

void ChatFileCell::showFileImage()
{
    if (m_fileMsg) {
        m_fileImage->setImage(
            BundleImageCache::image(NSStringExtension::getFileImageName(m_fileMsg->fileName)));
    }
}

void ChatFileCell::showMsgValue()
{
    if (!m_fileMsg)
        return;
    // The tooltip has the full name, since the label may show only a shortened one.
    m_fileNameLabel->setToolTip(m_fileMsg->fileName);
    m_fileSizeLabel->setText(AppCenter::getFileSizeByte(m_fileMsg->fileSize));
    m_fileProgress->setDoubleValue(m_fileMsg->progress);
    m_fileSpeedLabel->setText(AppCenter::convertNull(m_fileMsg->fileSpeed) ? QString()
                                                                           : m_fileMsg->fileSpeed);
    // Also sets the name label's text, because the name can be elided only when the label's width
    // is known.
    layoutContent();
}

// Runs with each state display, so a picture left by an earlier click or an earlier message does
// not stay on a reused cell.
void ChatFileCell::resetButtonImages()
{
    for (auto [button, image] :
         {std::pair{m_uploadButton, &kUploadImage}, std::pair{m_cancelButton, &kCancelImage},
          std::pair{m_downloadButton, &kDownloadImage}}) {
        const QPixmap picture = namedPixmap(*image);
        button->setImage(picture);
        button->setAlternateImage(picture);
    }
}

// Hides everything first, then lets the status show its own widgets, so nothing of the former
// state remains. Going from 2 to 8, for example, removes the size, speed, bar and cancel button
// and brings the status text with the three links. A null message or an unlisted status leaves the
// whole area hidden. Each new widget of the transfer area belongs in the hide list as well.
void ChatFileCell::showFileStatue(const std::shared_ptr<NBChatFileMsg>& message)
{
    for (QWidget* view : std::initializer_list<QWidget*>{
             m_fileStatusLabel, m_uploadButton, m_cancelButton, m_downloadButton, m_fileSizeLabel,
             m_fileSpeedLabel, m_fileProgressView, m_openFileButton, m_openFolderButton,
             m_forwardingFileButton})
        view->hide();
    resetButtonImages();
    if (!message)
        return;
    const bool me = bMe();
    auto status = [this](const QString& text) {
        m_fileStatusLabel->setText(text);
        m_fileStatusLabel->show();
    };
    // The links of a finished transfer, shared by states 3, 4 and 8.
    auto finished = [this] {
        m_openFileButton->show();
        m_openFolderButton->show();
        m_forwardingFileButton->show();
    };
    switch (message->fileStatus()) {
    // Upload here and download in state 0 occupy the same spot in the layout, so a state may show
    // only one of them.
    case -1:
        m_uploadButton->show();
        m_cancelButton->show();
        status(QStringLiteral("等待对方接收..."));
        break;
    case 0:
        m_downloadButton->show();
        m_cancelButton->show();
        status(QStringLiteral("未下载"));
        break;
    case 1:
        m_cancelButton->show();
        status(QStringLiteral("等待对方接收..."));
        break;
    case 2:
    // Drawn exactly like 2. There is no status text, because the status label starts at the same
    // place as the size label and would cover it.
    case 9:
        m_fileSizeLabel->show();
        m_fileSpeedLabel->show();
        m_fileProgressView->show();
        m_cancelButton->show();
        break;
    case 3:
        status(QStringLiteral("上传文件成功"));
        finished();
        break;
    // The sender reads a success text, while the receiver gets the file size in the same label.
    case 4:
        status(me ? QStringLiteral("发送成功") : AppCenter::getFileSizeByte(message->fileSize));
        finished();
        break;
    // States 5 to 7 show only a text, worded for the side that reads it, and no button.
    case 5:
        status(me ? QStringLiteral("发送失败，对方拒绝接收")
                  : QStringLiteral("接收失败，对方取消发送"));
        break;
    case 6:
        status(me ? QStringLiteral("发送失败，您取消了发送")
                  : QStringLiteral("接收失败，您取消了接收"));
        break;
    case 7:
        status(me ? QStringLiteral("发送失败，网络故障") : QStringLiteral("接收失败，网络故障"));
        break;
    case 8:
        status(QStringLiteral("下载文件成功"));
        finished();
        break;
    default:
        break;
    }
}

// Draws the given record without binding it: m_fileMsg stays as it was, and nothing checks that
// both are the same message. The caller must therefore pick the cell that shows the reported
// message.
void ChatFileCell::getProgress(const std::shared_ptr<NBChatFileMsg>& message)
{
    if (!message)
        return;
    showFileStatue(message);
    m_fileProgress->setDoubleValue(message->progress);
    if (!AppCenter::convertNull(message->fileSpeed))
        m_fileSpeedLabel->setText(message->fileSpeed);
}

// Places everything from the bubble's edges, hidden widgets included, so a state change needs no
// new layout. For an own bubble 260 wide at left 0, the name spans 55 to 245, the bar 55 to 200,
// upload or download starts at 205 and cancel at 230. In the row below, the links start at 95, 135
// and 215.
void ChatFileCell::layoutContent()
{
    // The widget members start as null, so a layout asked for before the constructor has made them
    // ends here.
    if (!m_forwardingFileButton)
        return;
    const QRect bubble = bubbleBg()->geometry();
    const int top = bubble.top();
    const int left = bubble.left();
    // Computed from the width because QRect::right() is one less than the real edge; the bar's
    // right edge below gets its +1 for the same reason.
    const int right = bubble.left() + bubble.width();
    m_fileImage->setGeometry(left + 10, top + 10, 40, 44);
    const int textLeft = left + 10 + 40 + 5;
    const int nameRight = right - (bMe() ? 15 : 5);
    m_fileNameLabel->setGeometry(textLeft, top + 10, std::max(0, nameRight - textLeft), 20);
    if (m_fileMsg) {
        // Elided in the middle, so both the start of the name and its extension stay readable.
        m_fileNameLabel->setText(m_fileNameLabel->fontMetrics().elidedText(
            m_fileMsg->fileName, Qt::ElideMiddle, m_fileNameLabel->width()));
    }
    const int lineTop = top + 10 + 20 + 5;
    m_fileSizeLabel->setGeometry(textLeft, lineTop, 50, 17);
    m_fileStatusLabel->setGeometry(textLeft, lineTop, 150, 17);
    const int cancelX = right - 10 - 20;
    const int uploadX = cancelX - 5 - 20;
    const int progressTop = lineTop + 17;
    m_fileProgressView->setGeometry(textLeft, progressTop, std::max(0, uploadX - 5 - textLeft), 10);
    // The bar is a child of the progress view, so its coordinates start at 0 rather than at the
    // bubble.
    m_fileProgress->setGeometry(QRect(QPoint(0, 0), m_fileProgressView->size()));
    const int progressRight = m_fileProgressView->geometry().right() + 1;
    m_fileSpeedLabel->setGeometry(progressRight + 5 - 70, lineTop, 70, 17);
    // Lines up the bottom of the 20-high icons with the bottom of the 10-high bar.
    const int buttonTop = progressTop + 10 - 20;
    m_cancelButton->setGeometry(cancelX, buttonTop, 20, 20);
    m_uploadButton->setGeometry(uploadX, buttonTop, 20, 20);
    m_downloadButton->setGeometry(uploadX, buttonTop, 20, 20);
    const int linkTop = lineTop + 17 + 3;
    const int forwardX = right - 10 - 35;
    m_forwardingFileButton->setGeometry(forwardX, linkTop, 35, 18);
    const int folderX = forwardX - 10 - 70;
    m_openFolderButton->setGeometry(folderX, linkTop, 70, 18);
    m_openFileButton->setGeometry(folderX - 5 - 35, linkTop, 35, 18);
}

// Tests the execute bit first, then the MIME type found from name and content. On Unix a
// searchable directory has that bit too; openFileBtnDown asks only about regular files.
bool ChatFileCell::isLaunchable(const QString& path)
{
    const QFileInfo info(path);
    if (info.isExecutable())
        return true;
    static const char* const kinds[] = {
        "application/x-executable",
        "application/x-sharedlib",
        "application/x-pie-executable",
        "application/x-shellscript",
        "application/x-desktop",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/x-java-archive",
        "application/x-perl",
        "text/x-python",
        "application/x-ruby",
        "application/vnd.appimage",
        "application/x-msi",
        "application/x-ms-shortcut",
    };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const char* kind : kinds) {
        // Also true for types derived from a listed one, so the list needs only the general kinds.
        if (type.inherits(QString::fromLatin1(kind)))
            return true;
    }
    return false;
}

// An own file only has to exist as a regular file. A received one is also resolved through its
// symbolic links before the folder test, so a link in the download folder that points elsewhere is
// refused. Without an account folder, only the download folder counts.
bool ChatFileCell::mayOpenLocalFile(const QString& path, bool own)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    if (own)
        return true;
    const QString canonical = info.canonicalFilePath();
    const QString account = AppCenter::sharedInstance().accountSavePath();
    return isInside(canonical, Paths::downloads()) ||
           (!account.isEmpty() && isInside(canonical, account));
}

void ChatFileCell::reportMissingFile()
{
    if (delegate())
        delegate()->msgFileIsMove(cellTag());
}

// Reads the row at the moment of the click and leaves it in the tag, where the delegate finds it.
// The button hides at once, so a second click cannot repeat the request before the next state
// display.
void ChatFileCell::uploadBtnDown(AppButton* sender)
{
    TLOG_DEBUG(QStringLiteral("uploadBtn"));
    sender->setTag(int(cellTag()));
    sender->hide();
    if (delegate()) {
        sender->setUpOriginImage();
        delegate()->messageUploadFileDown(sender);
    }
}

// Hides only itself; the other widgets of the state remain until showFileStatue runs again.
void ChatFileCell::cancelBtnDown(AppButton* sender)
{
    TLOG_DEBUG(QStringLiteral("cancelBtn"));
    sender->setTag(int(cellTag()));
    sender->hide();
    if (delegate()) {
        sender->setUpOriginImage();
        delegate()->messageCancelFileDown(sender);
    }
}

void ChatFileCell::downloadBtnDown(AppButton* sender)
{
    TLOG_DEBUG(QStringLiteral("downloadBtnDown"));
    sender->setTag(int(cellTag()));
    sender->hide();
    if (delegate())
        delegate()->messageDownloadFileDown(sender);
}

// Ownership counts twice: for how strictly the path is checked and for what is opened. A received
// "/home/u/Downloads/run.sh" opens "/home/u/Downloads", while a plain document there opens itself.
// The canonical path is handed over, so the desktop gets the same file the check resolved.
void ChatFileCell::openFileBtnDown(AppButton* sender)
{
    const QString path = m_fileMsg ? m_fileMsg->localFileName : QString();
    TLOG_DEBUG(QStringLiteral("openFileBtn:") + path);
    sender->setTag(int(cellTag()));
    if (!mayOpenLocalFile(path, bMe())) {
        TLOG_DEBUG(QStringLiteral("无法打开此文件，或文件已移动"));
        reportMissingFile();
        return;
    }
    const QFileInfo info(path);
    // A received program or launcher is shown in its folder, never started.
    const QString target =
        !bMe() && isLaunchable(path) ? info.canonicalPath() : info.canonicalFilePath();
    // The file is there: a failure is the desktop's, and its alert says so.
    DesktopOpener::open(QUrl::fromLocalFile(target), this);
}

// Needs only an existing path, since no file is started. The existence test must come first,
// because canonicalPath() is empty for a missing file. For a symbolic link, the folder of its
// target opens.
void ChatFileCell::openFolderBtnDown(AppButton* sender)
{
    TLOG_DEBUG(QStringLiteral("openFolderBtn"));
    sender->setTag(int(cellTag()));
    const QString path = m_fileMsg ? m_fileMsg->localFileName : QString();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        TLOG_DEBUG(QStringLiteral("文件已移动"));
        reportMissingFile();
        return;
    }
    DesktopOpener::open(QUrl::fromLocalFile(info.canonicalPath()), this);
}

// Checks only that the local file is still there; choosing the receiver and sending are left to
// the delegate. A cell without a file message reports a missing file too.
void ChatFileCell::forwardingFileBtnDown(AppButton* sender)
{
    TLOG_INFO(QStringLiteral("forwardingFileBtn"));
    sender->setTag(int(cellTag()));
    if (m_fileMsg && AppCenter::isSxistAtPath(m_fileMsg->localFileName)) {
        if (delegate())
            delegate()->messageForwardingDown(sender);
    } else {
        reportMissingFile();
    }
}
