/*
 * Builds the settings grid in code and ties each control to the record of the signed-in user, the
 * autostart entry or the shared screenshot hot keys. Data flows two ways: initData() and
 * showHotKeys() copy the stored state into the controls, and the action methods copy a user's
 * choice back and store it. The combo boxes are matched to their value lists by index, so items
 * and lists must keep the same order. Handlers fetch the user anew and do nothing to the record
 * when there is none.
 */
#include "NBCommonViewController.h"

#include "LaunchAtLogin.h"
#include "ScreenshotHotKeys.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Views/AppView.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "Platform/Widgets/OpenPanel.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QKeySequenceEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace {

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QComboBox* box(const QString& identifier, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(identifier);
    combo->setEditable(false);
    return combo;
}

// The single source of the default folder: it fills an empty save path, serves the first item of
// the folder box and decides which path gets the default title.
QString defaultFolder()
{
    return Paths::downloads();
}

} // namespace

NBCommonViewController::NBCommonViewController(QWidget* parent) : AppViewController(parent)
{
    setObjectName(QStringLiteral("SettingCommonVCID"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 16, 24, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    // The next free grid row. Both lambdas below capture it by reference and advance it, so the
    // order of the calls is the order on screen.
    int row = 0;
    auto line = [&] {
        auto* view = new AppView(this);
        view->setBackgroundColor(QColor(177, 177, 177));
        view->setFixedHeight(1);
        m_lines.append(view);
        grid->addWidget(view, row++, 0, 1, 2);
    };
    // The label must be added first: it uses the row as it is, and the control then takes the same
    // row and moves on to the next.
    auto labelled = [&](const QString& text, QWidget* control) {
        grid->addWidget(new QLabel(text, this), row, 0);
        grid->addWidget(control, row++, 1);
    };

    grid->addWidget(sectionTitle(QStringLiteral("通用"), this), row++, 0, 1, 2);
    m_autoLoginButton = new QCheckBox(QStringLiteral("自动登录"), this);
    grid->addWidget(m_autoLoginButton, row++, 0, 1, 2);
    m_launchAtLoginButton = new QCheckBox(QStringLiteral("开机时启动Tessel"), this);
    grid->addWidget(m_launchAtLoginButton, row++, 0, 1, 2);
    m_leaveTimeBox = box(QStringLiteral("autoLeaveTimeID"), this);
    labelled(QStringLiteral("自动离开"), m_leaveTimeBox);
    m_savePathBox = box(QStringLiteral("saveFilePathID"), this);
    labelled(QStringLiteral("文件保存到"), m_savePathBox);
    line();

    grid->addWidget(sectionTitle(QStringLiteral("通知"), this), row++, 0, 1, 2);
    m_soundRemindButton = new QCheckBox(QStringLiteral("声音提醒"), this);
    grid->addWidget(m_soundRemindButton, row++, 0, 1, 2);
    m_alertRemindButton = new QCheckBox(QStringLiteral("消息提醒"), this);
    grid->addWidget(m_alertRemindButton, row++, 0, 1, 2);
    line();

    grid->addWidget(sectionTitle(QStringLiteral("快捷键"), this), row++, 0, 1, 2);
    m_hardcodedShortcutButton = new QCheckBox(QStringLiteral("Ctrl＋F2 截图"), this);
    m_hardcodedShortcutButton->setObjectName(QStringLiteral("hardcodedShortcutButton"));
    grid->addWidget(m_hardcodedShortcutButton, row++, 0, 1, 2);
    m_customShortcutButton = new QCheckBox(QStringLiteral("自定义截图"), this);
    m_customShortcutButton->setObjectName(QStringLiteral("customShortcutButton"));
    m_customShortcutView = new QKeySequenceEdit(this);
    m_customShortcutView->setObjectName(QStringLiteral("customShortcutView"));
    // The placeholder belongs to the line edit inside QKeySequenceEdit, which has to be looked up
    // as a child; if none is found the hint is left out.
    if (auto* edit = m_customShortcutView->findChild<QLineEdit*>())
        edit->setPlaceholderText(QStringLiteral("按下快捷键"));
    grid->addWidget(m_customShortcutButton, row, 0);
    grid->addWidget(m_customShortcutView, row++, 1);
    m_hotKeyStatusLabel = new QLabel(this);
    m_hotKeyStatusLabel->setObjectName(QStringLiteral("hotKeyStatusLabel"));
    m_hotKeyStatusLabel->setWordWrap(true);
    // The text can contain a key's name, and a key such as "<" must not be read as markup.
    m_hotKeyStatusLabel->setTextFormat(Qt::PlainText);
    QPalette warning = m_hotKeyStatusLabel->palette();
    warning.setColor(QPalette::WindowText, QColor(255, 59, 48));
    m_hotKeyStatusLabel->setPalette(warning);
    grid->addWidget(m_hotKeyStatusLabel, row++, 0, 1, 2);
    m_sendMsgBox = box(QStringLiteral("sendMsgShotcutID"), this);
    labelled(QStringLiteral("发送消息"), m_sendMsgBox);
    // By now row is the first unused one. It takes all spare height, so the rows above stay
    // together at the top.
    grid->setRowStretch(row, 1);

    // One item for each entry, in list order, since leaveTimeSelected() uses the item's index to
    // look up the minutes: index 1 is 10.
    for (const qint64 minutes : m_leaveTimeArray)
        m_leaveTimeBox->addItem(QStringLiteral("%1分钟").arg(minutes));
    // Ctrl stands for Command on this desktop; the stored value keeps the platform's text.
    m_sendMsgBox->addItem(QStringLiteral("Return"));
    // Must stay second: index 1 stands for kSendCommandReturn in m_sendMsgArray and in initData().
    m_sendMsgBox->addItem(QStringLiteral("Ctrl＋Return"));

    // Toggled and activated come from the user only: showing the settings changes nothing.
    connect(m_autoLoginButton, &QCheckBox::clicked, this, [this] { autoLoginBtnAction(); });
    connect(m_launchAtLoginButton, &QCheckBox::clicked, this, [this] { launchAtLoginAction(); });
    connect(m_soundRemindButton, &QCheckBox::clicked, this, [this] { soundRemindAction(); });
    connect(m_alertRemindButton, &QCheckBox::clicked, this, [this] { alertRemindAction(); });
    connect(m_leaveTimeBox, &QComboBox::activated, this,
            [this](int index) { leaveTimeSelected(index); });
    connect(m_sendMsgBox, &QComboBox::activated, this,
            [this](int index) { sendMsgSelected(index); });
    connect(m_savePathBox, &QComboBox::activated, this,
            [this](int index) { savePathSelected(index); });
    connect(m_hardcodedShortcutButton, &QCheckBox::clicked, this,
            [this](bool on) { setHardcodedShortcutEnabled(on); });
    connect(m_customShortcutButton, &QCheckBox::clicked, this,
            [this](bool on) { setCustomShortcutEnabled(on); });
    connect(m_customShortcutView, &QKeySequenceEdit::editingFinished, this,
            [this] { customShortcutRecorded(); });
    ScreenshotHotKeys& hotKeys = ScreenshotHotKeys::sharedInstance();
    // Connected before setShortcut(), so that a state change raised by the binding itself already
    // reaches the pane. With this as context, the connection ends when the pane is destroyed.
    connect(&hotKeys, &ScreenshotHotKeys::stateChanged, this, [this] { showHotKeys(); });
    // The hot keys are bound when the pane is loaded, if the sign-in has not bound them yet.
    hotKeys.setShortcut();
    // Comes last because it selects items by index, which needs the boxes to be filled.
    initData();
}

void NBCommonViewController::setHardcodedShortcutEnabled(bool enabled)
{
    ScreenshotHotKeys::sharedInstance().setHardcodedShortcutEnabled(enabled);
}

void NBCommonViewController::setCustomShortcutEnabled(bool enabled)
{
    // Enables the editor at once, without waiting for stateChanged; showHotKeys() later sets it
    // again from the stored state.
    m_customShortcutView->setEnabled(enabled);
    ScreenshotHotKeys::sharedInstance().setCustomShortcutEnabled(enabled);
}

void NBCommonViewController::customShortcutRecorded()
{
    ScreenshotHotKeys::sharedInstance().setCustomShortcut(m_customShortcutView->keySequence());
}

// Copies the state of the shared hot keys into the controls and collects the reasons why a key
// does not work. It changes no hot key, so it can be run on each stateChanged.
void NBCommonViewController::showHotKeys()
{
    ScreenshotHotKeys& hotKeys = ScreenshotHotKeys::sharedInstance();
    // Keeps the editor from sending signals while the stored keys are put into it.
    const QSignalBlocker blocker(m_customShortcutView);
    m_hardcodedShortcutButton->setChecked(hotKeys.hardcodedShortcutEnabled());
    m_customShortcutButton->setChecked(hotKeys.customShortcutEnabled());
    m_customShortcutView->setEnabled(hotKeys.customShortcutEnabled());
    const QKeySequence custom = hotKeys.customShortcut();
    if (m_customShortcutView->keySequence() != custom)
        m_customShortcutView->setKeySequence(custom);
    QStringList problems;
    // Without global hot keys the state of a single key says nothing useful, so this one message
    // replaces the others.
    if (!hotKeys.isAvailable()) {
        problems << QStringLiteral("此桌面不支持全局快捷键，截图快捷键不可用");
    } else {
        // The fixed key and the custom key are checked independently, so the label can show two
        // lines, one for each.
        if (hotKeys.hardcodedState() == GlobalHotKey::Result::Taken)
            problems << QStringLiteral("Ctrl＋F2 已被其他程序占用");
        const QString name = custom.toString(QKeySequence::NativeText);
        // A taken key is reported in any case, but an invalid one only if the custom key is
        // switched on and not empty: having recorded no key yet is not an error.
        if (hotKeys.customState() == GlobalHotKey::Result::Taken)
            problems << QStringLiteral("%1 已被占用，请换一个快捷键").arg(name);
        else if (hotKeys.customShortcutEnabled() && !custom.isEmpty() &&
                 hotKeys.customState() == GlobalHotKey::Result::Invalid)
            problems << QStringLiteral("%1 不能用作截图快捷键").arg(name);
    }
    m_hotKeyStatusLabel->setText(problems.join(QLatin1Char('\n')));
    m_hotKeyStatusLabel->setVisible(!problems.isEmpty());
}

// Read anew on each call and not cached, because the pane outlives a sign-in. The result is null
// when nobody is signed in, so callers test it.
AppUserPtr NBCommonViewController::user() const
{
    return AppCenter::sharedInstance().appUser();
}

void NBCommonViewController::store(const AppUserPtr& user)
{
    // A record without account or password keeps the change in memory only.
    AppCenter::sharedInstance().addCurrentUser(user);
}

void NBCommonViewController::showEvent(QShowEvent* event)
{
    // The window is kept across sign-ins: show the user signed in now.
    initData();
    AppViewController::showEvent(event);
}

void NBCommonViewController::initData()
{
    const AppUserPtr me = user();
    // Silences the three boxes until the method returns, by whichever return. The check boxes need
    // no blocker: they are connected to clicked, which setChecked() does not send.
    const QSignalBlocker blockers[] = {QSignalBlocker(m_leaveTimeBox), QSignalBlocker(m_sendMsgBox),
                                       QSignalBlocker(m_savePathBox)};
    // The autostart entry and the hot keys are not part of the user's record, so they are shown
    // before the test for a user.
    m_launchAtLoginButton->setChecked(LaunchAtLogin::isEnabled());
    showHotKeys();
    setEnabled(bool(me));
    m_launchAtLoginButton->setEnabled(true);
    if (!me)
        return;
    m_autoLoginButton->setChecked(me->isAutoLogin);
    m_soundRemindButton->setChecked(me->isSoundNotice);
    m_alertRemindButton->setChecked(me->isMsgNoticed);

    // Gives -1 for a time that is not among the choices.
    const int leaveIndex = int(m_leaveTimeArray.indexOf(me->leaveTime));
    // Removes the extra item an earlier call may have added at index 3, after the three fixed
    // choices. Without this, each showing of the pane could add another one.
    if (m_leaveTimeBox->count() > int(m_leaveTimeArray.size()))
        m_leaveTimeBox->removeItem(int(m_leaveTimeArray.size()));
    if (leaveIndex >= 0) {
        m_leaveTimeBox->setCurrentIndex(leaveIndex);
    } else {
        // A stored time outside the choices shows its own number.
        m_leaveTimeBox->addItem(QStringLiteral("%1分钟").arg(me->leaveTime));
        // For a stored time of 20 the box gets a fourth item at index 3 and selects it. Choosing
        // that item changes nothing, as leaveTimeSelected() turns down indexes past the list.
        m_leaveTimeBox->setCurrentIndex(m_leaveTimeBox->count() - 1);
    }

    // Only the exact stored text selects the second item. A missing or unknown value is shown as
    // Return, and the record is left as it is.
    const bool command = !AppCenter::convertNull(me->sendMsgShortcuts) &&
                         me->sendMsgShortcuts == QString::fromUtf8(kSendCommandReturn);
    m_sendMsgBox->setCurrentIndex(command ? 1 : 0);

    // The default goes straight into the shared record, so other readers of it see a folder too;
    // store() is not called for it here.
    if (me->fileSavePath.isEmpty())
        me->fileSavePath = defaultFolder();
    showFolderItems(me->fileSavePath);
}

// With no slash the whole text is returned: "/srv/work" gives "work", and so does "work".
QString NBCommonViewController::getLastPathNameString(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString NBCommonViewController::folderTitle(const QString& path)
{
    // Cleaning drops a trailing slash, which would otherwise leave an empty name: "/srv/work/"
    // becomes "/srv/work" and gives "work".
    QString trimmed = QDir::cleanPath(path);
    // Besides the default folder itself, a path with one of these endings gets the same title, for
    // example "/mnt/data/Downloads".
    if (trimmed == QDir::cleanPath(defaultFolder()) ||
        trimmed.endsWith(QStringLiteral("/Downloads")) || trimmed.endsWith(QStringLiteral("下载")))
        return QStringLiteral("下载");
    return getLastPathNameString(trimmed);
}

// Rebuilds the box with exactly two items. Index 0 is the default folder; index 1 is the user's
// own folder, or "其他" when there is none. For "/srv/work" the items are "下载" and "work", with the
// second selected.
void NBCommonViewController::showFolderItems(const QString& path)
{
    // Clearing and filling change the current index, and these changes must not be announced as
    // choices.
    const QSignalBlocker blocker(m_savePathBox);
    const QString title = folderTitle(path);
    m_savePathBox->clear();
    m_savePathBox->addItem(QStringLiteral("下载"));
    if (title == QStringLiteral("下载")) {
        m_savePathBox->addItem(QStringLiteral("其他"));
        m_savePathBox->setCurrentIndex(0);
    } else {
        m_savePathBox->addItem(title);
        m_savePathBox->setCurrentIndex(1);
    }
}

void NBCommonViewController::autoLoginBtnAction()
{
    const AppUserPtr me = user();
    if (!me)
        return;
    // The box has already switched when clicked arrives, so its state is the wanted value.
    me->isAutoLogin = m_autoLoginButton->isChecked();
    // Signing in by itself needs the stored password; switching off keeps the remembered one.
    if (me->isAutoLogin)
        me->isRememberPW = true;
    store(me);
}

void NBCommonViewController::launchAtLoginAction()
{
    const bool wanted = m_launchAtLoginButton->isChecked();
    if (!LaunchAtLogin::setEnabled(wanted))
        TLOG_WARN(
            QStringLiteral("autostart entry not changed: %1").arg(LaunchAtLogin::entryPath()));
    // Read back from the entry itself: if writing or removing it failed, the box returns to the
    // true state.
    m_launchAtLoginButton->setChecked(LaunchAtLogin::isEnabled());
}

void NBCommonViewController::soundRemindAction()
{
    if (const AppUserPtr me = user()) {
        me->isSoundNotice = m_soundRemindButton->isChecked();
        store(me);
    }
}

void NBCommonViewController::alertRemindAction()
{
    if (const AppUserPtr me = user()) {
        me->isMsgNoticed = m_alertRemindButton->isChecked();
        store(me);
    }
}

void NBCommonViewController::leaveTimeSelected(int index)
{
    const AppUserPtr me = user();
    // The upper limit also covers the extra item for an unlisted time, which has no entry in the
    // list.
    if (!me || index < 0 || index >= int(m_leaveTimeArray.size()))
        return;
    me->leaveTime = m_leaveTimeArray.at(index);
    store(me);
    // Posted after the new time is in the record, so an observer that reads the record gets the
    // new value. Observers must use this exact spelling.
    NotificationCenter::defaultCenter().post(QStringLiteral("leaveTiemChange"));
}

void NBCommonViewController::sendMsgSelected(int index)
{
    const AppUserPtr me = user();
    if (!me || index < 0 || index >= int(m_sendMsgArray.size()))
        return;
    // Takes the value from the list, not from the item's text: the box shows "Ctrl＋Return" while
    // the record gets kSendCommandReturn.
    me->sendMsgShortcuts = m_sendMsgArray.at(index);
    store(me);
}

void NBCommonViewController::savePathSelected(int index)
{
    const AppUserPtr me = user();
    if (!me || index < 0)
        return;
    if (index == 0) {
        me->fileSavePath = defaultFolder();
        store(me);
        // Rebuilds the items, so that a folder name left in second place gives way to "其他".
        showFolderItems(me->fileSavePath);
        return;
    }
    // The second item opens the panel even when it already shows the user's folder. Nothing is
    // stored until the panel is accepted.
    OnBT_OpenSelectedDialog();
}

void NBCommonViewController::OnBT_OpenSelectedDialog()
{
    // One panel at a time: a second request while it is open is ignored.
    if (m_folderPanel)
        return;
    auto* panel = new OpenPanel(this);
    m_folderPanel = panel;
    panel->message = QStringLiteral("选择目录");
    panel->prompt = QStringLiteral("OK");
    panel->canChooseFiles = false;
    panel->canChooseDirectories = true;
    const AppUserPtr me = user();
    if (me && !me->fileSavePath.isEmpty())
        panel->directoryURL = QUrl::fromLocalFile(me->fileSavePath);
    // The answer comes later, when pane or panel may already be destroyed; both are held by
    // QPointer and tested before use.
    QPointer<NBCommonViewController> self(this);
    panel->beginSheetModalForWindow(
        window(), [self, panel = QPointer<OpenPanel>(panel)](int response) {
            if (!self || !panel)
                return;
            // Cleared at once, as deleteLater() leaves the object alive until control is back in
            // the event loop, and a new panel may be opened before that. The delay also lets the
            // code below still read the chosen URLs.
            self->m_folderPanel.clear();
            panel->deleteLater();
            // Fetched again, because the user may have changed or signed out while the panel was
            // open.
            const AppUserPtr current = self->user();
            if (!current)
                return;
            if (response == FilePanel::ModalResponseOK && !panel->URLs().isEmpty()) {
                // toLocalFile() is empty for a URL that is not a local file; the default folder is
                // used then.
                QString path = panel->URLs().constFirst().toLocalFile();
                if (path.isEmpty())
                    path = defaultFolder();
                current->fileSavePath = path;
                self->store(current);
            }
            // A cancelled panel leaves the folder as it was, and the box says so.
            self->showFolderItems(current->fileSavePath);
        });
}
