/*
 * Builds and refreshes one file row: the constructor creates the child widgets, layoutSubviews
 * places them by hand on every resize, and refreshFileCell fills them from a message. Progress
 * comes in separately as a fraction through refreshFileProgress. A button press passes through the
 * cell, which stamps its own tag on the button before handing it to the delegate, so the owner
 * must keep the cell tag equal to the row.
 */
#include "Message/chat/FileTableViewCell.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/AppLabel.h"
#include "Message/chat/FileCellDelegate.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

namespace {

// Resolution of the bar, which takes whole numbers: a fraction of 0.25 becomes step 250.
constexpr int kProgressSteps = 1000;

QLabel* makeTextField(int pointSize, QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setAutoFillBackground(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

AppButton* makeButton(const QString& title, QWidget* parent)
{
    auto* button = new AppButton(parent);
    button->setText(title);
    button->setBordered(false);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(40, 110, 235));
    button->setPalette(palette);
    return button;
}

} // namespace

FileTableViewCell::FileTableViewCell(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    m_leftFileImage = new AppImageView(this);
    m_leftFileImage->setImage(AppBundle::imageNamed(QStringLiteral("文件图标")));
    m_titleNameLabel = makeTextField(14, this);
    m_titleNameLabel->setObjectName(QStringLiteral("titleNameLabel"));
    m_fileNameLabel = makeTextField(12, this);
    m_fileNameLabel->setObjectName(QStringLiteral("fileNameLabel"));
    QPalette black = m_fileNameLabel->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    m_fileNameLabel->setPalette(black);
    m_fileProgress = new QProgressBar(this);
    m_fileProgress->setRange(0, kProgressSteps);
    m_fileProgress->setTextVisible(false);
    m_fileSpeedLabel = new AppLabel(this);
    m_fileSpeedLabel->setObjectName(QStringLiteral("fileSpeedLabel"));
    QFont speedFont = m_fileSpeedLabel->font();
    speedFont.setPointSize(12);
    m_fileSpeedLabel->setFont(speedFont);
    m_fileSaveButton = makeButton(QStringLiteral("保存"), this);
    m_fileSaveButton->setObjectName(QStringLiteral("fileSaveButton"));
    m_fileCancelButton = makeButton(QStringLiteral("取消"), this);
    m_fileCancelButton->setObjectName(QStringLiteral("fileCancelButton"));
    m_fileSaveButton->addTarget([this](AppButton* sender) { saveButtonDown(sender); });
    m_fileCancelButton->addTarget([this](AppButton* sender) { cancelButtonDown(sender); });
    // Qt holds back the resize event of a hidden widget until it is shown, so the children get
    // their first places here.
    layoutSubviews();
}

void FileTableViewCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Only the widths and the two buttons follow the row width: at 280 the labels are 206 wide, the
// bar 238, and the buttons start at 176 and 216, edge to edge.
void FileTableViewCell::layoutSubviews()
{
    const int w = width();
    m_leftFileImage->setGeometry(12, 8, 24, 40);
    m_titleNameLabel->setGeometry(44, 8, w - 74, 20);
    m_fileNameLabel->setGeometry(44, 28, w - 74, 20);
    m_fileProgress->setGeometry(12, 56, w - 42, 10);
    m_fileSpeedLabel->setGeometry(12, 68, 96, 20);
    m_fileSaveButton->setGeometry(w - 104, 68, 40, 20);
    m_fileCancelButton->setGeometry(w - 64, 68, 40, 20);
    elideFileName();
}

// Cuts from the kept full text, not from what the label shows, so a widened row gets its
// characters back.
void FileTableViewCell::elideFileName()
{
    const QFontMetrics metrics(m_fileNameLabel->font());
    m_fileNameLabel->setText(
        metrics.elidedText(m_fileNameText, Qt::ElideMiddle, m_fileNameLabel->width()));
}

void FileTableViewCell::refreshFileCell(const std::shared_ptr<NBChatFileMsg>& message)
{
    // A cell may be refreshed with another message, so the hiding done below for status 2 has to
    // be undone first.
    m_fileSaveButton->show();
    m_fileCancelButton->show();
    refreshFileProgress(0);
    m_fileSpeedLabel->setText(QString());
    if (!message) {
        m_titleNameLabel->clear();
        m_fileNameText.clear();
        elideFileName();
        return;
    }
    if (message->fileStatus() == 2)
        m_fileSaveButton->hide();
    // A "chat" message is titled by whether it carries a file URL; other types show the sender's
    // nickname, or nothing without a sender.
    if (message->msgType == QLatin1String("chat")) {
        m_titleNameLabel->setText(message->fileUrl.isEmpty() ? QStringLiteral("在线文件")
                                                             : QStringLiteral("离线文件"));
    } else {
        const AppUserPtr sender = message->suberUserInfo();
        m_titleNameLabel->setText(sender ? sender->nickName : QString());
    }
    // The two-argument arg() fills both places in one pass, so a "%2" inside a file name stays as
    // it is.
    m_fileNameText = QStringLiteral("%1(%2)").arg(message->fileName,
                                                  AppCenter::getFileSizeByte(message->fileSize));
    m_fileNameLabel->setToolTip(m_fileNameText);
    elideFileName();
}

void FileTableViewCell::refreshFileProgress(double progress)
{
    // Out-of-range fractions are clamped before scaling: 1.7 gives 1000 and -0.5 gives 0.
    m_fileProgress->setValue(static_cast<int>(qBound(0.0, progress, 1.0) * kProgressSteps));
}

void FileTableViewCell::saveButtonDown(AppButton* sender)
{
    if (!m_delegate || !sender)
        return;
    // Stamped at press time, so a tag changed since the last press is the one reported.
    sender->setTag(static_cast<int>(m_cellTag));
    m_delegate->recipientSaveDown(sender);
}

void FileTableViewCell::cancelButtonDown(AppButton* sender)
{
    if (!m_delegate || !sender)
        return;
    sender->setTag(static_cast<int>(m_cellTag));
    m_delegate->recipientCancelDown(sender);
}
