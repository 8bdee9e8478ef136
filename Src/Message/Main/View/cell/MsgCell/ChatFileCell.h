#pragma once

#include "ChatBaseCell.h"

class NBChatFileMsg;
class StripedProgressBar;

// A file message: the kind icon, the name and a transfer area that follows the message's
// `fileStatus`. Transfers are the list's: the buttons report to the delegate; open and open
// folder go to the desktop.
class ChatFileCell : public ChatBaseCell
{
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 260;
    static constexpr int kContentHeight = 95;

    ChatFileCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static ChatFileCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                       const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    // A progress report: the state display, the bar and the speed (kept when none is given).
    void getProgress(const std::shared_ptr<NBChatFileMsg>& message);
    static QSizeF sizeWithContentText(const AppMessagePtr& message);

    void showFileImage();
    void showMsgValue();
    void showFileStatue(const std::shared_ptr<NBChatFileMsg>& message);

    void uploadBtnDown(AppButton* sender);
    void cancelBtnDown(AppButton* sender);
    void downloadBtnDown(AppButton* sender);
    void openFileBtnDown(AppButton* sender);
    void openFolderBtnDown(AppButton* sender);
    void forwardingFileBtnDown(AppButton* sender);

    // Whether the cell may hand this local file to the desktop: a regular file, and for a
    // received one only inside the download folder or the account's folder.
    static bool mayOpenLocalFile(const QString& path, bool own);
    // A program, script or launcher: by its execute bit, its content or its name.
    static bool isLaunchable(const QString& path);

    AppImageView* fileImage() const { return m_fileImage; }
    AppLabel* fileNameLabel() const { return m_fileNameLabel; }
    AppLabel* fileSizeLabel() const { return m_fileSizeLabel; }
    AppLabel* fileSpeedLabel() const { return m_fileSpeedLabel; }
    AppLabel* fileStatusLabel() const { return m_fileStatusLabel; }
    StripedProgressBar* fileProgress() const { return m_fileProgress; }
    QWidget* fileProgressView() const { return m_fileProgressView; }
    AppButton* uploadButton() const { return m_uploadButton; }
    AppButton* downloadButton() const { return m_downloadButton; }
    AppButton* cancelButton() const { return m_cancelButton; }
    AppButton* openFileButton() const { return m_openFileButton; }
    AppButton* openFolderButton() const { return m_openFolderButton; }
    AppButton* forwardingFileButton() const { return m_forwardingFileButton; }
    std::shared_ptr<NBChatFileMsg> fileMsg() const { return m_fileMsg; }

protected:
    void layoutContent() override;

private:
    AppButton* makeIconButton(const QString& image, void (ChatFileCell::*action)(AppButton*));
    AppButton* makeTextButton(const QString& title, void (ChatFileCell::*action)(AppButton*));
    void resetButtonImages();
    void reportMissingFile();
    // The last progress and speed the transfer-progress cache holds for the message.
    void readCachedProgress();

    AppImageView* m_fileImage = nullptr;
    AppLabel* m_fileNameLabel = nullptr;
    AppLabel* m_fileSizeLabel = nullptr;
    AppLabel* m_fileSpeedLabel = nullptr;
    AppLabel* m_fileStatusLabel = nullptr;
    StripedProgressBar* m_fileProgress = nullptr;
    QWidget* m_fileProgressView = nullptr;
    AppButton* m_uploadButton = nullptr;
    AppButton* m_downloadButton = nullptr;
    AppButton* m_cancelButton = nullptr;
    AppButton* m_openFileButton = nullptr;
    AppButton* m_openFolderButton = nullptr;
    AppButton* m_forwardingFileButton = nullptr;
    std::shared_ptr<NBChatFileMsg> m_fileMsg;
};
