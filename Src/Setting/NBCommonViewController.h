#pragma once

#include "Base/Model/AppUser.h"
#include "Base/Views/AppViewController.h"
#include "Platform/Widgets/OpenPanel.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

class AppView;

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;

// The preferences pane: automatic sign-in, launch at login, the new-message sound and alert, the
// auto-away time, the download folder, the send key and the screenshot hot keys. It always works on
// the user signed in at the moment; every change is applied to that record at once and stored with
// it.
class NBCommonViewController : public AppViewController
{
    Q_OBJECT
public:
    explicit NBCommonViewController(QWidget* parent = nullptr);

    static constexpr char kSendReturn[] = "Return";
    static constexpr char kSendCommandReturn[] = "⌘＋Return";

    QCheckBox* autoLoginButton() const { return m_autoLoginButton; }
    QCheckBox* launchAtLoginButton() const { return m_launchAtLoginButton; }
    QCheckBox* soundRemindButton() const { return m_soundRemindButton; }
    QCheckBox* alertRemindButton() const { return m_alertRemindButton; }
    QComboBox* leaveTimeBox() const { return m_leaveTimeBox; }
    QComboBox* sendMsgBox() const { return m_sendMsgBox; }
    QComboBox* savePathBox() const { return m_savePathBox; }
    QCheckBox* hardcodedShortcutButton() const { return m_hardcodedShortcutButton; }
    QCheckBox* customShortcutButton() const { return m_customShortcutButton; }
    QKeySequenceEdit* customShortcutView() const { return m_customShortcutView; }
    // Why a screenshot hot key does not work: no X11, or another program holds it.
    QLabel* hotKeyStatusLabel() const { return m_hotKeyStatusLabel; }
    // The folder panel while it is open.
    OpenPanel* folderPanel() const { return m_folderPanel; }

    const QList<qint64>& leaveTimeArray() const { return m_leaveTimeArray; }
    const QStringList& sendMsgArray() const { return m_sendMsgArray; }

    // Shows the stored settings of the user signed in now.
    void initData();

    void autoLoginBtnAction();
    void launchAtLoginAction();
    void soundRemindAction();
    void alertRemindAction();
    void leaveTimeSelected(int index);
    void sendMsgSelected(int index);
    void savePathSelected(int index);
    void OnBT_OpenSelectedDialog();
    void setHardcodedShortcutEnabled(bool enabled);
    void setCustomShortcutEnabled(bool enabled);
    void customShortcutRecorded();

    // The text after the last "/" (empty when the path ends with "/").
    static QString getLastPathNameString(const QString& path);
    // "下载" for the default folder, else the folder's name.
    static QString folderTitle(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppUserPtr user() const;
    void store(const AppUserPtr& user);
    void showFolderItems(const QString& path);
    void showHotKeys();

    QCheckBox* m_autoLoginButton = nullptr;
    QCheckBox* m_launchAtLoginButton = nullptr;
    QCheckBox* m_soundRemindButton = nullptr;
    QCheckBox* m_alertRemindButton = nullptr;
    QComboBox* m_leaveTimeBox = nullptr;
    QComboBox* m_sendMsgBox = nullptr;
    QComboBox* m_savePathBox = nullptr;
    QCheckBox* m_hardcodedShortcutButton = nullptr;
    QCheckBox* m_customShortcutButton = nullptr;
    QKeySequenceEdit* m_customShortcutView = nullptr;
    QLabel* m_hotKeyStatusLabel = nullptr;
    QList<AppView*> m_lines;
    QPointer<OpenPanel> m_folderPanel;
    const QList<qint64> m_leaveTimeArray{5, 10, 15};
    const QStringList m_sendMsgArray{QString::fromUtf8(kSendReturn),
                                     QString::fromUtf8(kSendCommandReturn)};
};
