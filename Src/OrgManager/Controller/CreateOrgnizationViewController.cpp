/*
 * Builds the form for a new organisation, checks it and sends the creation request. viewDidLoad
 * either covers the page with a tips view, when the account's counters rule out another
 * organisation, or fills the type and industry lists. submitBtn tests the input in a fixed order
 * and stops at the first refusal; creatORG then sends the request over XMPP. On success, created
 * pulls the account's data, closes the window and posts the notifications that let other parts of
 * the program catch up.
 */
#include "OrgManager/Controller/CreateOrgnizationViewController.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppObject.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppView.h"
#include "Base/Views/DesktopOpener.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "OrgManager/Controller/OrgMembershipRequests.h"
#include "OrgManager/View/CreatOrgTipsView.h"
#include "OrgManager/View/OrgManagerTips.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

const QString kCreateJoinLimit = QStringLiteral("你加入的组织数量已上限，无法再创建同类型组织");
const QString kCreateNetwork = QStringLiteral("网络不给力,请重试！");

// Labels and fields share a row by taking the same top. A label ends at 30 + 90 = 120, which
// leaves a gap of 10 before the field at 130.
QLabel* createFormLabel(QWidget* parent, const QString& text, int top)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(30, top, 90, 28);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color: rgb(80, 80, 80);"));
    return label;
}

QLineEdit* createFormField(QWidget* parent, const char* name, int top)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(130, top, 250, 28);
    return field;
}

} // namespace

CreateOrgnizationViewController::CreateOrgnizationViewController(QWidget* parent)
    : AppViewController(parent)
{
    setObjectName(QStringLiteral("CreateOrgnizationVC"));
    OrgManagerTips::registerResources();
    resize(OrgManagerTips::kPageWidth, OrgManagerTips::kPageHeight);
    // Created first, so it lies beneath the widgets added after it.
    backgroundView = new AppView(this);
    backgroundView->setObjectName(QStringLiteral("backgroundView"));
    backgroundView->setGeometry(rect());
    backgroundView->setBackgroundColor(QColor(255, 255, 255));
    backgroundView->setAttribute(Qt::WA_TransparentForMouseEvents);

    createFormLabel(this, QStringLiteral("组织全称"), 16);
    orgNickNameTF = createFormField(this, "orgNickNameTF", 16);
    orgNickNameTF->setPlaceholderText(QStringLiteral("2-20个字"));
    createFormLabel(this, QStringLiteral("组织简称"), 52);
    jcTF = createFormField(this, "jcTF", 52);
    jcTF->setPlaceholderText(QStringLiteral("10个字以内"));
    createFormLabel(this, QStringLiteral("组织类型"), 88);
    orgTypeTF = new QComboBox(this);
    orgTypeTF->setObjectName(QStringLiteral("orgTypeTF"));
    orgTypeTF->setGeometry(130, 88, 250, 28);
    createFormLabel(this, QStringLiteral("所属行业"), 124);
    industryComboBox = new QComboBox(this);
    industryComboBox->setObjectName(QStringLiteral("industryComboBox"));
    // The two industry boxes share one field's width: 130 + 122 = 252, a gap of 6, then 258 + 122
    // = 380, the right edge of the text fields.
    industryComboBox->setGeometry(130, 124, 122, 28);
    subIndustryComboBox = new QComboBox(this);
    subIndustryComboBox->setObjectName(QStringLiteral("subIndustryComboBox"));
    subIndustryComboBox->setGeometry(258, 124, 122, 28);
    createFormLabel(this, QStringLiteral("联系人"), 160);
    contactTF = createFormField(this, "contactTF", 160);
    createFormLabel(this, QStringLiteral("Email"), 196);
    emailTF = createFormField(this, "emailTF", 196);

    creatOrgBtn = new QPushButton(QStringLiteral("创建组织"), this);
    creatOrgBtn->setObjectName(QStringLiteral("creatOrgBtn"));
    creatOrgBtn->setGeometry(130, 240, 250, 34);
    creatOrgBtn->setCursor(Qt::PointingHandCursor);
    creatOrgBtn->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(0, 212, 179); border: none;"
                       " border-radius: 3px; font-size: 14px; }"
                       "QPushButton:disabled { background: rgb(190, 190, 190); }"));
    msgLab = new QLabel(this);
    msgLab->setObjectName(QStringLiteral("msgLab"));
    msgLab->setGeometry(30, 282, 370, 40);
    // Long refusals wrap onto a second line within the 40 pixels of height.
    msgLab->setWordWrap(true);
    msgLab->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));

    auto* agree = new QLabel(QStringLiteral("创建即表示同意"), this);
    agree->setGeometry(130, 330, 90, 20);
    agree->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128);"));
    serviceBtn = new QPushButton(QStringLiteral("《服务条款》"), this);
    serviceBtn->setObjectName(QStringLiteral("serviceBtn"));
    // gotoAppoint reads this property to choose the page: 1 opens the privacy terms, 0 the terms
    // of service.
    serviceBtn->setProperty("tag", 0);
    serviceBtn->setGeometry(215, 330, 85, 20);
    privacyBtn = new QPushButton(QStringLiteral("《隐私条款》"), this);
    privacyBtn->setObjectName(QStringLiteral("privacyBtn"));
    privacyBtn->setProperty("tag", 1);
    privacyBtn->setGeometry(300, 330, 85, 20);
    for (QPushButton* link : {serviceBtn, privacyBtn}) {
        setBtnColor(link);
        link->setCursor(Qt::PointingHandCursor);
        connect(link, &QPushButton::clicked, this, [this, link] { gotoAppoint(link); });
    }

    connect(creatOrgBtn, &QPushButton::clicked, this, &CreateOrgnizationViewController::submitBtn);
    for (QLineEdit* field : {orgNickNameTF, jcTF, emailTF})
        connect(field, &QLineEdit::textChanged, this, [this] { showText(QString()); });
    // Connected before viewDidLoad fills the box, which is why the filling there has to block the
    // signals.
    connect(industryComboBox, &QComboBox::currentIndexChanged, this,
            [this] { comboBoxSelectionDidChange(industryComboBox); });
    // Runs last because it uses the widgets created above.
    viewDidLoad();
}

void CreateOrgnizationViewController::setBtnColor(QPushButton* button)
{
    button->setStyleSheet(QStringLiteral("QPushButton { color: rgb(0, 127, 220); border: none;"
                                         " background: transparent; }"));
}

// Turns a position in orgTypeArr into the code the request carries: 0 stays 0, positions 1 to 4
// become 3 to 6, and 5 becomes 99. Any other position, such as the -1 of a failed search, gives
// -1, which submitBtn refuses.
int CreateOrgnizationViewController::typeCode(int position)
{
    if (position == 0)
        return 0;
    if (position >= 1 && position <= 4)
        return position + 2;
    if (position == 5)
        return 99;
    return -1;
}

void CreateOrgnizationViewController::viewDidLoad()
{
    const AppObjectPtr counters = AppCenter::sharedInstance().appObj();
    // Missing counters count as zero, so the form is offered.
    const qint64 admin = counters ? counters->orgAdminNum : 0;
    const qint64 joined = counters ? counters->orgJoinedNum : 0;
    // One administered organisation is enough to bar the form, and so are ten joined ones; with
    // none administered and nine joined it is still offered.
    if (admin > 0 || joined > 9) {
        m_tipsView = new CreatOrgTipsView(rect(), this);
        m_tipsView->raise();
        creatOrgBtn->setEnabled(false);
        // Leaving here skips the lists, so the combo boxes stay empty under the tips view.
        return;
    }
    creatOrgBtn->setEnabled(true);
    // The order is part of the request: typeCode works on these positions, so moving or inserting
    // a name changes the code that is sent.
    orgTypeArr = {QStringLiteral("企业"),     QStringLiteral("政府及事业单位"),
                  QStringLiteral("社会团体"), QStringLiteral("个体户"),
                  QStringLiteral("学校"),     QStringLiteral("其他")};
    orgTypeTF->addItems(orgTypeArr);
    // No type is chosen for the user.
    orgTypeTF->setCurrentIndex(-1);
    // The placeholder is visible only while no entry is current, hence the index of -1 above.
    orgTypeTF->setPlaceholderText(QStringLiteral("请选择组织类型"));
    loadIndustryData();
    {
        // Adding items to an empty box makes the first one current. Without the blocker that would
        // run the change handler and fill the second box before the user has chosen an industry.
        const QSignalBlocker blocker(industryComboBox);
        industryComboBox->addItems(allIndustry);
        industryComboBox->setCurrentIndex(-1);
    }
    joinORGIDArr = DBserver::sharedInstance().loadOrgCount(
        AppCenter::sharedInstance().appUser() ? AppCenter::sharedInstance().appUser()->profileId
                                              : QString());
}

void CreateOrgnizationViewController::showEvent(QShowEvent* event)
{
    AppViewController::showEvent(event);
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Memberships may have changed while the page was hidden, so the list that submitBtn counts is
    // read again at each show.
    joinORGIDArr = DBserver::sharedInstance().loadOrgCount(me ? me->profileId : QString());
}

void CreateOrgnizationViewController::loadIndustryData()
{
    // Cleared first, so that a second load replaces the entries and does not double them.
    industryArr.clear();
    allIndustry.clear();
    QFile file(QStringLiteral(":/industry.json"));
    // If the resource cannot be opened, both lists stay empty and the industry box offers nothing.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Malformed JSON yields a null document whose array is empty, so the loop simply does not run.
    const QJsonArray list = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue& entry : list) {
        const QVariantMap industry = entry.toObject().toVariantMap();
        // Both lists grow in step: the full entry here, and below it just the name for the combo
        // box.
        industryArr << industry;
        allIndustry << industry.value(QStringLiteral("industry")).toString();
    }
}

void CreateOrgnizationViewController::comboBoxSelectionDidChange(QComboBox* comboBox)
{
    if (!comboBox || comboBox->objectName() != QLatin1String("industryComboBox"))
        return;
    const int index = comboBox->currentIndex();
    // The index is -1 when the selection is cleared; the second box then keeps its entries.
    if (index < 0 || index >= allIndustry.size())
        return;
    const QString name = allIndustry.at(index);
    // The entry is looked up by name. The loop does not stop at a match, so if two entries shared
    // a name, the later one's sub-industries would remain.
    for (const QVariantMap& industry : std::as_const(industryArr)) {
        if (industry.value(QStringLiteral("industry")).toString() != name)
            continue;
        // The previous industry's entries have to go first, because addItems appends.
        subIndustryComboBox->clear();
        subIndustryComboBox->addItems(industry.value(QStringLiteral("subIndustry")).toStringList());
        subIndustryComboBox->setCurrentIndex(0);
    }
}

void CreateOrgnizationViewController::showText(const QString& text)
{
    msgLab->setText(text);
}

void CreateOrgnizationViewController::refuse(const QString& message)
{
    // Unlike showText alone, a refusal also leaves a trace in the log.
    TLOG_INFO(message);
    showText(message);
}

void CreateOrgnizationViewController::submitBtn()
{
    if (!offersForm())
        return;
    const QString name = orgNickNameTF->text();
    const QString shortName = jcTF->text();
    const QString contact = contactTF->text();
    const QString email = emailTF->text();
    // Tested before the fields, since no correction to the form would help an account with ten
    // organisations.
    if (joinORGIDArr.size() >= 10)
        return refuse(kCreateJoinLimit);
    // An empty field is tested before its format, so the user is told that it is missing and not
    // that it is malformed.
    if (name.isEmpty())
        return refuse(QStringLiteral("请填写组织全称，组织全称不能为空,谢谢！"));
    // The request's table cannot carry a comma.
    if (name.size() < 2 || name.size() > 20 || name.contains(u','))
        return refuse(QStringLiteral("输入的组织全称格式错误,且为2-20个字,请重新输入,谢谢！"));
    if (shortName.isEmpty())
        return refuse(QStringLiteral("请填写组织简称，组织简称不能为空,谢谢！"));
    if (!VerifyUtitle::validateOrgAbbreviation(shortName))
        return refuse(QStringLiteral("输入的组织简称格式错误,且为10个字以内,请重新输入,谢谢！"));
    if (contact.isEmpty())
        return refuse(QStringLiteral("请填写联系人姓名，联系人姓名不能为空,谢谢！"));
    if (!VerifyUtitle::validateContacName(contact))
        return refuse(QStringLiteral("输入的联系人姓名格式错误,且为2-12个字,谢谢！"));
    if (email.isEmpty())
        return refuse(QStringLiteral("请填写Email地址，Email地址不能为空,谢谢！"));
    if (!VerifyUtitle::validateEmail(email))
        return refuse(QStringLiteral("输入的Email格式不正确，请重新输入,谢谢！"));
    // With nothing selected the current text is empty, indexOf returns -1 and typeCode passes -1
    // on, which is refused here.
    if (typeCode(orgTypeArr.indexOf(orgTypeTF->currentText())) < 0)
        return refuse(QStringLiteral("请选择组织类型"));
    creatORG();
}

void CreateOrgnizationViewController::creatORG()
{
    // The same id goes into the stanza and to sendIQRequest, so both must use this one value.
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const int code = typeCode(orgTypeArr.indexOf(orgTypeTF->currentText()));
    // Industry and sub-industry travel as one string joined by "@/": "A" and "B" become "A@/B".
    const QString industry = QStringLiteral("%1@/%2").arg(industryComboBox->currentText(),
                                                          subIndustryComboBox->currentText());
    AppError refusal;
    const QString iq = URLCenter::sharedInstance().createOrg(
        orgNickNameTF->text(), jcTF->text(), contactTF->text(), emailTF->text(), industry,
        requestId, QString::number(code), &refusal);
    // An empty stanza means the request could not be built. The button has not been disabled yet,
    // so the user can try again at once.
    if (iq.isEmpty()) {
        TLOG_ERROR(QStringLiteral("creation not sent: %1").arg(refusal.errorString));
        return showText(kCreateNetwork);
    }
    // One request at a time: the button comes back once it failed.
    creatOrgBtn->setEnabled(false);
    TLOG_INFO(QStringLiteral("add-org-join request %1").arg(requestId));
    QPointer<CreateOrgnizationViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequest(
        iq, requestId, [self](const XmppRequestPtr& request, bool ok) {
            // The outcome is logged even if the page is gone; only what touches the page depends
            // on self.
            if (ok) {
                TLOG_INFO(QStringLiteral("organisation created"));
                if (self)
                    self->created();
                // The button stays disabled after a success, so the same form cannot be submitted
                // twice while created waits for its data.
                return;
            }
            // Without a reply stanza the error stays blank, so its code matches nothing below and
            // the network message is shown.
            const AppError error =
                request && request->myIQ ? AppCenter::parseErrorCode(request->myIQ) : AppError();
            TLOG_ERROR(QStringLiteral("organisation not created: %1").arg(error.code));
            TLOG_ERROR(QStringLiteral("organisation not created: %1").arg(error.text));
            if (!self)
                return;
            // Enabled again only on failure, to allow another try.
            self->creatOrgBtn->setEnabled(true);
            self->showText(error.code == QLatin1String("0070713")
                               ? QStringLiteral("创建的组织个数上限！")
                               : kCreateNetwork);
        });
}

void CreateOrgnizationViewController::created()
{
    // The callback holds the window and not the page, so the notifications still go out if the
    // window is closed and destroyed before the pull ends.
    QPointer<QWidget> window = this->window();
    OrgMembershipRequests::shared().getMyAllInfo([window](bool ok) {
        // A failed pull is only logged: the organisation already exists, so the refresh, the
        // closing and the notifications follow all the same.
        if (!ok)
            TLOG_ERROR(QStringLiteral("data pull after the creation failed"));
        NotificationCenter& center = NotificationCenter::defaultCenter();
        center.post(QStringLiteral("tableRefresh"));
        if (window)
            window->close();
        // Moves the little helper's conversation up and hands its row to the observers of
        // DidMessageSend.
        const quint64 row =
            NBSessionMgr::defaultMgr().temporarySetToTop(LittleHelperAddress::jid());
        center.post(QStringLiteral("DidMessageSend"), {}, {{QStringLiteral("row"), qint64(row)}});
        center.post(QStringLiteral(" Notification_CreateOrgSuccess"));
    });
}

QString CreateOrgnizationViewController::termsAddress(int tag)
{
    // Only tag 1 selects the privacy page; any other value falls back to the terms of service.
    const QString page = tag == 1 ? QStringLiteral("/servicePrivacyItem.jsp")
                                  : QStringLiteral("/serviceUseItem.jsp");
    return QStringLiteral("%1%2").arg(AppCenter::getHtmlHttp(), page);
}

void CreateOrgnizationViewController::gotoAppoint(QPushButton* sender)
{
    // A null sender counts as tag 0, and so does a button without the property, because an invalid
    // QVariant converts to 0.
    DesktopOpener::open(QUrl(termsAddress(sender ? sender->property("tag").toInt() : 0)), this);
}
