#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>

class AppButton;
class AppImageView;
class AppLabel;
class FileCellDelegate;
class NBChatFileMsg;
class QLabel;
class QProgressBar;

// One row of a conversation page's incoming-file panel: the file offered, its progress and
// speed, and the take and refuse buttons. The row decides nothing: it reports the buttons to its
// delegate, and the owner writes progress and speed into it while the file arrives.
class FileTableViewCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 100;
    static constexpr char kIdentifier[] = "FileTableViewCell";

    explicit FileTableViewCell(const QRect& frame = QRect(0, 0, 280, kRowHeight),
                               QWidget* parent = nullptr);

    // Starts the row again from the message: both buttons shown, progress 0, no speed.
    void refreshFileCell(const std::shared_ptr<NBChatFileMsg>& message);
    void refreshFileProgress(double progress);

    AppImageView* leftFileImage() const { return m_leftFileImage; }
    QLabel* titleNameLabel() const { return m_titleNameLabel; }
    QLabel* fileNameLabel() const { return m_fileNameLabel; }
    QProgressBar* fileProgress() const { return m_fileProgress; }
    AppLabel* fileSpeedLabel() const { return m_fileSpeedLabel; }
    AppButton* fileSaveButton() const { return m_fileSaveButton; }
    AppButton* fileCancelButton() const { return m_fileCancelButton; }
    // The whole name text; the label shows it cut in the middle when it does not fit.
    QString fileNameText() const { return m_fileNameText; }

    qint64 cellTag() const { return m_cellTag; }
    void setCellTag(qint64 tag) { m_cellTag = tag; }
    // Not owned; an owner that is a QObject is dropped when it goes.
    FileCellDelegate* delegate() const { return m_delegate; }
    void setDelegate(FileCellDelegate* delegate) { m_delegate = delegate; }

    void saveButtonDown(AppButton* sender);
    void cancelButtonDown(AppButton* sender);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSubviews();
    void elideFileName();

    AppImageView* m_leftFileImage = nullptr;
    QLabel* m_titleNameLabel = nullptr;
    QLabel* m_fileNameLabel = nullptr;
    QProgressBar* m_fileProgress = nullptr;
    AppLabel* m_fileSpeedLabel = nullptr;
    AppButton* m_fileSaveButton = nullptr;
    AppButton* m_fileCancelButton = nullptr;
    QString m_fileNameText;
    qint64 m_cellTag = 0;
    FileCellDelegate* m_delegate = nullptr;
};
