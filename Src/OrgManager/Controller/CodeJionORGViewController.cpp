/*
 * Lets the user join an organisation by typing its code. joinOrgBtn checks the text locally,
 * joinORG sends the request, and joined pulls the account's data before it closes the windows and
 * posts the refresh notifications. Both asynchronous answers carry the attempt number and a
 * guarded pointer, so an outdated answer, or one that outlives the page, does nothing. reloadData
 * has to supply the organisation before a join can be sent. A small controller owns the window
 * that holds the page.
 */
#include "OrgManager/Controller/CodeJionORGViewController.h"

#include "Base/Model/AppOrganization.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "OrgManager/Controller/OrgMembershipRequests.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString CodeEmpty = QStringLiteral("验证码不能为空，请输入申请加入组织验证码。");
const QString CodeTooShort = QStringLiteral("输入的验证码字符格式为6-18位,请重新输入");
const QString CodeMalformed = QStringLiteral("输入的验证码格式不正确，请重新输入！");
const QString JoinLimit = QStringLiteral("您申请加入的组织数已上限，无法再申请加入其他组织。");
const QString CodeWrong = QStringLiteral("该验证码与该组织的加入验证码不相符，请重新输入");
const QString NetworkText = QStringLiteral("网络不给力,请重试！");

} // namespace

CodeJionORGViewController::CodeJionORGViewController(QWidget* parent) : AppViewController(parent)
{
    setObjectName(QStringLiteral("CodeJionORGViewController"));
    resize(360, 220);
    // A plain child widget does not fill its own background; this flag makes it paint the white
    // Window colour set below.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* title = new QLabel(QStringLiteral("验证码加入组织"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setGeometry(0, 14, 360, 22);
    title->setAlignment(Qt::AlignCenter);
    orgName = new QLabel(this);
    orgName->setObjectName(QStringLiteral("orgName"));
    orgName->setGeometry(30, 50, 300, 22);
    orgName->setAlignment(Qt::AlignCenter);
    QFont nameFont = orgName->font();
    nameFont.setPixelSize(14);
    nameFont.setBold(true);
    orgName->setFont(nameFont);
    codeStrTextField = new QLineEdit(this);
    codeStrTextField->setObjectName(QStringLiteral("codeStrTextField"));
    codeStrTextField->setPlaceholderText(QStringLiteral("请输入加入组织验证码"));
    codeStrTextField->setGeometry(40, 86, 280, 30);
    msgLab = new QLabel(this);
    msgLab->setObjectName(QStringLiteral("msgLab"));
    msgLab->setGeometry(20, 122, 320, 20);
    msgLab->setAlignment(Qt::AlignCenter);
    QPalette red = msgLab->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    msgLab->setPalette(red);
    QFont msgFont = msgLab->font();
    msgFont.setPixelSize(12);
    msgLab->setFont(msgFont);
    joinBtn = new QPushButton(QStringLiteral("加入"), this);
    joinBtn->setObjectName(QStringLiteral("joinBtn"));
    joinBtn->setGeometry(60, 156, 110, 32);
    joinBtn->setDefault(true);
    cancelBtn = new QPushButton(QStringLiteral("取消"), this);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setGeometry(190, 156, 110, 32);
    connect(joinBtn, &QPushButton::clicked, this, [this] { joinOrgBtn(); });
    connect(cancelBtn, &QPushButton::clicked, this, [this] { cancelOrgBtn(); });
    // Enter takes the same path as the button, and it still works while the button is disabled.
    connect(codeStrTextField, &QLineEdit::returnPressed, this, [this] { joinOrgBtn(); });
    // Every edit of the code clears the message line.
    connect(codeStrTextField, &QLineEdit::textChanged, this, [this] { showText(QString()); });
}

void CodeJionORGViewController::reloadData(const std::shared_ptr<AppOrganization>& org)
{
    // A null organisation clears the name and makes joinOrgBtn stop before sending.
    organization = org;
    orgName->setText(org ? org->orgName : QString());
}

void CodeJionORGViewController::joinOrgBtn()
{
    const QString code = codeStrTextField->text();
    if (code.isEmpty()) {
        showText(CodeEmpty);
        return;
    }
    // Only the lower bound is tested here; a code longer than 18 characters goes on to
    // validateCodeJoinOrg.
    if (code.size() < 6) {
        showText(CodeTooShort);
        return;
    }
    if (!VerifyUtitle::validateCodeJoinOrg(code)) {
        showText(CodeMalformed);
        return;
    }
    if (!organization)
        return;
    joinORG(code, organization->orgId);
}

void CodeJionORGViewController::cancelOrgBtn()
{
    // window() is the top-level window, so the whole dialog closes and not just this page.
    window()->close();
}

void CodeJionORGViewController::showText(const QString& text)
{
    msgLab->setText(text);
}

void CodeJionORGViewController::joinORG(const QString& code, const QString& orgId)
{
    // Attempts can overlap, since Enter ignores the disabled button. If attempt 1 is still waiting
    // when a second starts, m_attempt becomes 2 and the first answer fails the comparison below.
    const quint64 attempt = ++m_attempt;
    joinBtn->setEnabled(false);
    QPointer<CodeJionORGViewController> self(this);
    OrgMembershipRequests::shared().joinOrgByCode(
        orgId, code, [self, attempt](OrgMembershipRequests::JoinOutcome outcome) {
            if (!self || attempt != self->m_attempt)
                return;
            using Outcome = OrgMembershipRequests::JoinOutcome;
            switch (outcome) {
            case Outcome::Joined:
                TLOG_INFO(QStringLiteral("join organisation by code: joined"));
                // Returning here skips the re-enabling after the switch, so the button stays
                // disabled while the account data is pulled.
                self->joined();
                return;
            case Outcome::Limit:
                self->showText(JoinLimit);
                break;
            case Outcome::WrongCode:
                self->showText(CodeWrong);
                break;
            case Outcome::Failed:
                TLOG_ERROR(QStringLiteral("join organisation by code failed"));
                self->showText(NetworkText);
                break;
            }
            self->joinBtn->setEnabled(true);
        });
}

void CodeJionORGViewController::joined()
{
    // The number is read without being raised: the pull belongs to the attempt that joined, and a
    // newer joinORG makes this answer stale too.
    const quint64 attempt = m_attempt;
    QPointer<CodeJionORGViewController> self(this);
    OrgMembershipRequests::shared().getMyAllInfo([self, attempt](bool ok) {
        if (!self || attempt != self->m_attempt)
            return;
        // The join itself has already succeeded here; only the data pull failed, so the page stays
        // open with its button enabled again.
        if (!ok) {
            self->showText(NetworkText);
            self->joinBtn->setEnabled(true);
            return;
        }
        NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh"));
        // Nothing after this line uses self, so the page may be destroyed along with its window.
        self->window()->close();
        // The organisation manager's windows are found by object name, so renaming that window
        // would leave it open after a join.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows) {
            if (window->objectName() == QLatin1String("OrgManager_ID"))
                window->close();
        }
        // Moves the little helper's conversation up and sends the returned row with the
        // notification, as a qint64 under "row".
        const quint64 row =
            NBSessionMgr::defaultMgr().temporarySetToTop(LittleHelperAddress::jid());
        NotificationCenter::defaultCenter().post(QStringLiteral("DidMessageSend"), QVariant(),
                                                 {{QStringLiteral("row"), qint64(row)}});
    });
}

CodeJionORGWindowController::CodeJionORGWindowController()
{
    // No title-bar buttons: the window closes by its cancel button or a successful join.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setObjectName(QStringLiteral("CodeJionORGWindow"));
    window->setWindowTitle(QStringLiteral("加入组织"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new CodeJionORGViewController(window);
    layout->addWidget(m_page);
    // This equals the page's own size, and the layout has no margins, so the page's fixed widget
    // positions fit exactly.
    window->setFixedSize(360, 220);
    m_window = window;
}

CodeJionORGWindowController::~CodeJionORGWindowController()
{
    // The guarded pointer is null if the window was already destroyed, and deleting null does
    // nothing. The page is the window's child and goes with it.
    delete m_window.data();
}

void CodeJionORGWindowController::showWindow()
{
    // The window is built once, in the constructor; if it has been destroyed, this call does
    // nothing.
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
