/*
 * Builds a form with a name field, a pair of mutually exclusive approval buttons and a submit
 * button, and turns a valid entry into a queued call that opens the next window. Edits pass
 * through controlTextDidChange, which limits the length and enables submission; clicks on the pair
 * keep auditType in step with the marks. submitBtnAction checks the name, copies the values,
 * queues the opening and closes the window holding the form. viewWillAppear has to run before each
 * showing, since the widgets keep their last input.
 */
#include "CustomGroup/SetUpCustomGroupViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Base/Views/WindowOpeners.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// The checkable button switches between the Off and On pixmaps by its checked state. It has no
// exclusive group, so the two click handlers have to keep the pair opposite themselves.
QPushButton* makeRadio(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setCheckable(true);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QIcon icon;
    icon.addPixmap(
        QPixmap::fromImage(AppBundle::imageNamed(QStringLiteral("单选按键（为空普通状态）"))),
        QIcon::Normal, QIcon::Off);
    icon.addPixmap(
        QPixmap::fromImage(AppBundle::imageNamed(QStringLiteral("单选按键（选中普通状态）"))),
        QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    button->setIconSize(QSize(14, 14));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    return button;
}

} // namespace

SetUpCustomGroupViewController::SetUpCustomGroupViewController(QWidget* parent) : QWidget(parent)
{
    auto* caption = new QLabel(QStringLiteral("群名称"), this);
    caption->setGeometry(30, 48, 56, 26);
    customGroupNameTF = new QLineEdit(this);
    customGroupNameTF->setObjectName(QStringLiteral("customGroupNameTF"));
    customGroupNameTF->setPlaceholderText(QStringLiteral("请输入群名称"));
    customGroupNameTF->setGeometry(90, 48, 250, 26);
    connect(customGroupNameTF, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    // Return does not pass through the button, so its enabled state is tested here to hold both
    // routes to the same rule.
    connect(customGroupNameTF, &QLineEdit::returnPressed, this, [this] {
        if (submitBtn->isEnabled())
            submitBtnAction();
    });

    tipsLabel = new QLabel(this);
    tipsLabel->setObjectName(QStringLiteral("tipsLabel"));
    tipsLabel->setTextFormat(Qt::PlainText);
    tipsLabel->setGeometry(90, 76, 270, 18);
    QPalette red = tipsLabel->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    tipsLabel->setPalette(red);

    auto* approval = new QLabel(QStringLiteral("加群验证"), this);
    approval->setGeometry(30, 96, 60, 26);
    needVerifyBtn = makeRadio(QStringLiteral("需要群主验证"), this);
    needVerifyBtn->setObjectName(QStringLiteral("needVerifyBtn"));
    needVerifyBtn->setGeometry(90, 96, 120, 26);
    noVerifyBtn = makeRadio(QStringLiteral("无需验证"), this);
    noVerifyBtn->setObjectName(QStringLiteral("noVerifyBtn"));
    noVerifyBtn->setGeometry(220, 96, 110, 26);
    connect(needVerifyBtn, &QPushButton::clicked, this,
            [this] { needVerifyAction(needVerifyBtn); });
    connect(noVerifyBtn, &QPushButton::clicked, this, [this] { noVerifyAction(noVerifyBtn); });

    submitBtn = new QPushButton(QStringLiteral("下一步"), this);
    submitBtn->setObjectName(QStringLiteral("submitBtn"));
    submitBtn->setGeometry(150, 136, 80, 30);
    connect(submitBtn, &QPushButton::clicked, this, [this] { submitBtnAction(); });
    // Runs last because it touches the field, both buttons, the label and submitBtn, which must
    // all exist by then.
    viewWillAppear();
}

void SetUpCustomGroupViewController::viewWillAppear()
{
    customGroupNameTF->clear();
    tipsLabel->clear();
    needVerifyBtn->setChecked(true);
    noVerifyBtn->setChecked(false);
    // Set explicitly: clearing a field that is already empty emits no textChanged, so
    // controlTextDidChange would not disable the button on the first run.
    submitBtn->setEnabled(false);
    auditType = 1;
    customGroupNameTF->setFocus();
}

// The click has already toggled the sender. Clicking it while it is marked therefore unmarks it,
// marks the other button and sets auditType to 0, so one of the two stays marked. setChecked emits
// no clicked signal, so the other handler does not run in turn.
void SetUpCustomGroupViewController::needVerifyAction(QPushButton* sender)
{
    const bool on = sender->isChecked();
    noVerifyBtn->setChecked(!on);
    auditType = on ? 1 : 0;
}

void SetUpCustomGroupViewController::noVerifyAction(QPushButton* sender)
{
    const bool on = sender->isChecked();
    needVerifyBtn->setChecked(!on);
    auditType = on ? 0 : 1;
}

void SetUpCustomGroupViewController::controlTextDidChange()
{
    tipsLabel->clear();
    const QString name = customGroupNameTF->text();
    submitBtn->setEnabled(!name.isEmpty());
    // setText emits textChanged and re-enters this method once. Pasting 23 characters cuts the
    // name to 20, and the nested call finds 20 within the limit and stops.
    if (name.size() > kMaxNameLength)
        customGroupNameTF->setText(name.left(kMaxNameLength));
}

void SetUpCustomGroupViewController::submitBtnAction()
{
    const QString name = customGroupNameTF->text();
    if (name.isEmpty()) {
        tipsLabel->setText(QStringLiteral("请输入群名称"));
        return;
    }
    if (!VerifyUtitle::validateCustomGroupFullname(name)) {
        tipsLabel->setText(QStringLiteral("群名称格式错误，请重新输入群名称"));
        return;
    }
    // Without a signed-in user the list is empty rather than holding a null entry.
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const QList<AppUserPtr> fore = me ? QList<AppUserPtr>{me} : QList<AppUserPtr>{};
    // Copied into a local so that the queued block holds values and not this form, which is
    // closed, and may be reset, before the block runs.
    const qint64 audit = auditType;
    // The grey cover stays: the create-group window takes it away when it closes.
    DispatchQueue::main().async([fore, audit, name] {
        if (!WindowOpeners::openCustomGroupWindow(fore, audit, name))
            NotificationCenter::defaultCenter().post(
                QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
    });
    window()->close();
}
