/*
 * Builds the page that shows one group and keeps it in step with the member cache and the group
 * store. Construction lays out the header, tabs and tab pages and then subscribes to events; no
 * group is set yet, so m_group stays null until a subclass fills it, and the event handlers do
 * nothing before that. Afterwards events either patch one part, such as the name or the QR tab, or
 * run the subclass's showGroup or groupGone. The role found among the cached members decides which
 * buttons and which settings page appear. Which concrete tab pages and size limits apply follows
 * from m_side.
 */
#include "Contact/Group/Controller/GroupInfoPage.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppBaseChangeImageView.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppImageView.h"
#include "Base/Views/NSButton+Extension.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/Group/Controller/MemberViewController.h"
#include "Contact/Group/Controller/SetGroupNameWindowController.h"
#include "Contact/Group/Controller/SetOwnerViewController.h"
#include "Contact/Group/Controller/SetViewContrller.h"
#include "Frame/MainSideButton.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/View/BundleImageCache.h"
#include "Message/groupChat/Controller/GroupMemberInfoViewController.h"
#include "Message/groupChat/Controller/GroupQRCodeViewController.h"
#include "Message/groupChat/Controller/GroupSettingOwnViewController.h"
#include "Message/groupChat/Controller/GroupSettingViewController.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

namespace {

constexpr int kPageHeaderHeight = 96;
constexpr int kPageTabsTop = 96;
constexpr int kPageTabsHeight = 52;
constexpr int kPageTabWidth = 80;

QPixmap groupPageImage(const QString& name)
{
    return BundleImageCache::pixmap(name);
}

// The indicator images of the members, settings and QR tabs for each selected tab.
const char* const kTabImages[3][3] = {
    {"成员（选中状态）", "设置（普通状态）_1", "二维码图标（普通状态）"},
    {"成员（普通状态）", "设置（选中状态）", "二维码图标（普通状态）"},
    {"成员（普通状态）", "设置（普通状态）_1", "二维码图标（选中状态）"},
};

} // namespace

GroupInfoPage::GroupInfoPage(Side side, QWidget* parent) : QWidget(parent), m_side(side)
{
    build();
    observe();
}

GroupInfoPage::~GroupInfoPage()
{
    // Both subscriptions end before the rest is torn down. The rename window is created without a
    // parent, so Qt would not delete it with the page; deleting it is harmless when it was never
    // opened, as the pointer is then null.
    m_memberSubscription.dispose();
    m_groupsSubscription.dispose();
    delete m_observers;
    delete m_groupNameCtr;
}

// Called from the constructor after m_side is set, which the make functions and object names below
// depend on.
void GroupInfoPage::build()
{
    // A child widget normally shows its parent's background, so the white Window colour takes
    // effect only with auto-fill on.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    m_changeImageView = new AppBaseChangeImageView(this);
    m_changeImageView->setObjectName(QStringLiteral("changeImageView"));
    m_changeImageView->setScaledContents(true);
    m_changeImageView->setOriginImage(groupPageImage(QStringLiteral("头像框普通")));
    m_changeImageView->setOriginAlternateImage(groupPageImage(QStringLiteral("头像框鼠标移入")));
    m_changeImageView->setHighlightImage(groupPageImage(QStringLiteral("头像框点击")));
    m_changeImageView->setImage(m_changeImageView->originImage());
    m_changeImageView->awakeFromNib();
    m_changeImageView->setGeometry(18, 14, 68, 68);

    m_groupImageView = new AppImageView(this);
    m_groupImageView->setObjectName(QStringLiteral("groupImageView"));
    // Centred in the 68 by 68 frame above, leaving a border of 4 pixels on each side (22 - 18 and
    // 18 - 14). Mouse events pass through the avatar to what lies beneath it.
    m_groupImageView->setGeometry(22, 18, 60, 60);
    m_groupImageView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_changeGroupPhotoBtn = new AppButton(QRect(22, 18, 60, 60), this);
    m_changeGroupPhotoBtn->setObjectName(QStringLiteral("changeGroupPhotoBtn"));
    m_changeGroupPhotoBtn->setBordered(false);
    m_changeGroupPhotoBtn->setToolTip(QStringLiteral("更换群头像"));
    // Hidden until judgementIsOwner finds a role that may change the avatar; the rename button
    // below starts hidden for the same reason.
    m_changeGroupPhotoBtn->hide();
    connect(m_changeGroupPhotoBtn, &QAbstractButton::clicked, this,
            [this] { showChangeGroupPhoto(); });

    m_nameBox = new QWidget(this);
    m_nameLabel = new QLabel(m_nameBox);
    m_nameLabel->setObjectName(QStringLiteral("groupName"));
    QFont nameFont = m_nameLabel->font();
    nameFont.setPixelSize(16);
    m_nameLabel->setFont(nameFont);
    QPalette nameColours = m_nameLabel->palette();
    nameColours.setColor(QPalette::WindowText, QColor(72, 72, 72));
    m_nameLabel->setPalette(nameColours);
    m_changeButton = new MainSideButton(m_nameBox);
    m_changeButton->setObjectName(QStringLiteral("changeButton"));
    m_changeButton->setImage(groupPageImage(QStringLiteral("修改名字（普通状态）")));
    m_changeButton->setChangeImageOnMouse(true);
    m_changeButton->setMouseEnteredImage(groupPageImage(QStringLiteral("修改名字（鼠标移入）")));
    m_changeButton->setToolTip(QStringLiteral("修改群名称"));
    // Only the vertical position and the size are final here;
    // updateGroupNameAndChangeGroupNameButtonFrame moves the button to the right of the name.
    m_changeButton->setGeometry(0, 4, 20, 20);
    m_changeButton->hide();
    connect(m_changeButton, &QAbstractButton::clicked, this, [this] { changeGroupName(); });

    const QString titles[3] = {QStringLiteral("成员"), QStringLiteral("设置"),
                               QStringLiteral("二维码")};
    const QString names[3] = {QStringLiteral("memberBtn"), QStringLiteral("settingBtn"),
                              QStringLiteral("QRCodeBtn")};
    for (int i = 0; i < 3; ++i) {
        m_tabImages[i] = new QLabel(this);
        m_tabImages[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_tabButtons[i] = new QPushButton(titles[i], this);
        m_tabButtons[i]->setObjectName(names[i]);
        m_tabButtons[i]->setFlat(true);
        m_tabButtons[i]->setCursor(Qt::PointingHandCursor);
        // The top padding keeps the title below the icon: layoutPage puts the 24 pixel icon 2
        // pixels under the top of the button, so it ends at 26.
        m_tabButtons[i]->setStyleSheet(
            QStringLiteral("QPushButton { border: none; text-align: bottom; padding-top: 26px; "
                           "color: #484848; }"));
        // Tab tags start at 1, as in the Tab enum, so index 0 becomes MembersTab. The lambda
        // copies the tag, since the loop variable is gone by the time of a click.
        const int tag = i + 1;
        connect(m_tabButtons[i], &QPushButton::clicked, this, [this, tag] { clickButton(tag); });
        // The button was created after its image and would cover it. Clicks on the raised image
        // still reach the button, because the image ignores the mouse.
        m_tabImages[i]->raise();
    }

    m_tabView = new QStackedWidget(this);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    m_memberViewController = makeMemberGrid();
    m_setTabView = new QStackedWidget;
    m_setTabView->setObjectName(QStringLiteral("setTabView"));
    m_ownerSettings = makeOwnerSettings();
    m_memberSettings = makeMemberSettings();
    m_ownerSettings->setObjectName(m_side == Side::Contacts ? QStringLiteral("setOwnVC")
                                                            : QStringLiteral("groupSetOwnVC"));
    m_memberSettings->setObjectName(m_side == Side::Contacts ? QStringLiteral("setVC")
                                                             : QStringLiteral("groupSetVC"));
    // The order is fixed: judgementIsOwner selects index 0 for owners and admins and index 1 for
    // plain members.
    m_setTabView->addWidget(m_ownerSettings);
    m_setTabView->addWidget(m_memberSettings);
    m_groupQRCodeViewController = new GroupQRCodeViewController;
    // The pages must be added in the order of the Tab enum, because clickButton uses tag - 1 as
    // the index. Adding them also gives these parentless widgets to the stack, which then owns
    // them.
    m_tabView->addWidget(m_memberViewController);
    m_tabView->addWidget(m_setTabView);
    m_tabView->addWidget(m_groupQRCodeViewController);
    // Runs only now because it needs the filled stack and the image labels; it also gives the tab
    // icons their first pictures.
    clickButton(MembersTab);
    resize(600, 540);
}

// This and the two functions below choose by m_side instead of being virtual: they run inside the
// base constructor, where a virtual call would not reach a subclass's override.
MemberViewController* GroupInfoPage::makeMemberGrid()
{
    if (m_side == Side::Contacts)
        return new MemberViewController;
    return new GroupMemberInfoViewController;
}

SetOwnerViewController* GroupInfoPage::makeOwnerSettings()
{
    if (m_side == Side::Contacts)
        return new SetOwnerViewController;
    return new GroupSettingOwnViewController;
}

SetViewContrller* GroupInfoPage::makeMemberSettings()
{
    if (m_side == Side::Contacts)
        return new SetViewContrller;
    return new GroupSettingViewController;
}

void GroupInfoPage::observe()
{
    m_observers = new NotificationObservers(this);
    m_observers->observe(QStringLiteral("changeGroupName"),
                         [this](const Notification&) { refreshName(); });
    m_observers->observe(QStringLiteral("Notification_RefreshGroupQRCodeVC"),
                         [this](const Notification&) { refreshCodeVC(); });
    m_observers->observe(QStringLiteral("ReloadGroupTable"),
                         [this](const Notification&) { checkStillMember(); });
    // The callbacks hold a guarded pointer, so one that arrives after the page is destroyed finds
    // null and does nothing.
    QPointer<GroupInfoPage> self(this);
    m_memberSubscription = NBCacheManager::sharedInstance().groupMemberSingal().subscribeOnMain(
        [self](const QString& groupJid) {
            // The signal carries the JID of the group whose members changed; events for other
            // groups are ignored. A match redraws the page through the subclass, which decides the
            // role anew.
            if (self && self->m_group && self->m_group->Jid == groupJid)
                self->showGroup(self->m_group);
        });
    // A dissolved group, or one the user was taken out of, is dropped from the store.
    m_groupsSubscription =
        XMPPManager::sharedInstance().updateCacheSingal().subscribeOnMain([self](const QString&) {
            if (self)
                self->checkStillMember();
        });
}

void GroupInfoPage::checkStillMember()
{
    if (!m_group || m_group->Jid.isEmpty())
        return;
    // A group with no record in the store counts as gone. m_group is not cleared here; the
    // subclass decides in groupGone what happens to the page.
    if (!DBserver::sharedInstance().loadGroupInfo(m_group->Jid))
        groupGone();
}

void GroupInfoPage::setBottomMargin(int height)
{
    // The layout is redone at once, so a subclass can call this at any time after construction
    // without waiting for a resize.
    m_bottomMargin = height;
    layoutPage();
}

void GroupInfoPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

void GroupInfoPage::layoutPage()
{
    // The name box starts right of the avatar and ends 10 pixels before the page edge; qMax keeps
    // the width from going negative on a very narrow page.
    m_nameBox->setGeometry(100, 32, qMax(0, width() - 110), 28);
    for (int i = 0; i < 3; ++i) {
        // The tabs start at x = 20, 100 and 180. Each icon is centred in its tab by an offset of
        // (80 - 24) / 2 = 28, so the first one is at x = 48.
        const int x = 20 + i * kPageTabWidth;
        m_tabButtons[i]->setGeometry(x, kPageTabsTop, kPageTabWidth, kPageTabsHeight - 4);
        m_tabImages[i]->setGeometry(x + (kPageTabWidth - 24) / 2, kPageTabsTop + 2, 24, 24);
    }
    // The tab page begins at 96 + 52 = 148. With a page height of 540 and a bottom margin of 50 it
    // gets 540 - 148 - 50 = 342 pixels.
    const int top = kPageHeaderHeight + kPageTabsHeight;
    m_tabView->setGeometry(0, top, width(), qMax(0, height() - top - m_bottomMargin));
}

void GroupInfoPage::clickButton(int tag)
{
    // Tags outside 1 to 3 are ignored, since tag - 1 indexes both the stack and the image table
    // below. Tag 3, for example, selects page 2 and the third row of kTabImages.
    if (tag < MembersTab || tag > QRCodeTab)
        return;
    // Remembered so that isShowGroupQRCodeVCWithGroup can tell whether the tab it hides is the
    // open one.
    m_currentTab = tag;
    m_tabView->setCurrentIndex(tag - 1);
    for (int i = 0; i < 3; ++i)
        m_tabImages[i]->setPixmap(groupPageImage(QString::fromUtf8(kTabImages[tag - 1][i])));
}

// Returns an empty list both when no group is shown and when the cache has no entry for it, so
// callers cannot tell the two apart; judgementIsOwner then finds no role.
QList<std::shared_ptr<AppUser>> GroupInfoPage::cachedMembers() const
{
    if (!m_group)
        return {};
    return NBCacheManager::sharedInstance()
        .getGroupMembers(m_group->Jid)
        .value_or(QList<std::shared_ptr<AppUser>>());
}

void GroupInfoPage::handToMemberGrid(const QList<std::shared_ptr<AppUser>>& members)
{
    m_memberViewController->setMyGroup(m_group);
    m_memberViewController->refreshRemberListView(members);
}

// Finds the current user in the list by account and derives from the affiliation which controls
// are shown. It must run after m_group is set, because it hands that record to the settings page.
void GroupInfoPage::judgementIsOwner(const QList<std::shared_ptr<AppUser>>& members)
{
    // The role is found first and every control set once, so a refresh that keeps the role
    // hides and shows nothing (a hide and a show again each repaint the header).
    m_role.clear();
    const std::shared_ptr<AppUser> me = AppCenter::sharedInstance().appUser();
    // An empty account is not compared, as it would match any member whose account is also empty.
    if (me && !me->account.isEmpty()) {
        for (const std::shared_ptr<AppUser>& member : members) {
            if (member && member->account == me->account) {
                // Owner and admin are kept as they are; every other affiliation, an empty one
                // included, becomes "member". The role therefore stays empty only if the user was
                // not found.
                m_role = member->affiliation == QLatin1String("owner") ||
                                 member->affiliation == QLatin1String("admin")
                             ? member->affiliation
                             : QStringLiteral("member");
                break;
            }
        }
    }
    const bool owner = m_role == QLatin1String("owner");
    const bool admin = m_role == QLatin1String("admin");
    m_changeButton->setVisible(owner || admin);
    // Changing the avatar needs the avatar chooser.
    m_changeGroupPhotoBtn->setVisible((owner || admin) && WindowOpeners::hasAvatarChooser());
    m_changeImageView->setIsCanchange(owner || admin);
    m_memberViewController->setIsOwner(owner);
    m_memberViewController->setIsAdmin(admin);
    if (owner || admin) {
        // Owners and admins share one settings page, and this flag tells it which of the two is
        // looking.
        m_ownerSettings->setIsAdmin(admin);
        m_ownerSettings->setMyGroup(m_group);
        m_setTabView->setCurrentIndex(0);
    } else if (!m_role.isEmpty()) {
        // With an empty role neither branch runs, and the settings stack stays as it was.
        m_memberSettings->setMyGroup(m_group);
        m_setTabView->setCurrentIndex(1);
    }
}

// Decides by group type whether the QR tab and the subclass's share control appear: custom groups
// have them, department groups do not, and discussion groups do when isAddMember is not zero. A
// null group or another type leaves the present visibility alone.
void GroupInfoPage::isShowGroupQRCodeVCWithGroup(const std::shared_ptr<AppGroup>& group)
{
    if (!group)
        return;
    bool shown;
    if (group->type == AppGroup::Custom)
        shown = true;
    else if (group->type == AppGroup::Department)
        shown = false;
    else if (group->type == AppGroup::Discussion)
        shown = group->isAddMember != 0;
    else
        return;
    m_tabImages[2]->setVisible(shown);
    m_tabButtons[2]->setVisible(shown);
    setShareVisible(shown);
    // If the tab just hidden was open, its page would stay in view with no button to match, so the
    // page moves to the members tab.
    if (!shown && m_currentTab == QRCodeTab)
        clickButton(MembersTab);
}

// Fits the name into a width limit and puts the rename button 20 pixels after it. On the contacts
// side a 300 pixel text gives full = 304, so the label is cut to 220 with an ellipsis and the
// button goes to x = 240; a 100 pixel text gives a label of 104 and a button at 124. The tooltip
// holds the whole name.
void GroupInfoPage::updateGroupNameAndChangeGroupNameButtonFrame()
{
    const int limit = m_side == Side::Contacts ? 220 : 150;
    const QString name = m_group ? m_group->gName : QString();
    const QFontMetrics metrics(m_nameLabel->font());
    const int full = metrics.horizontalAdvance(name) + 4;
    const int width = qMin(full, limit);
    m_nameLabel->setText(full > limit ? metrics.elidedText(name, Qt::ElideRight, width) : name);
    m_nameLabel->setToolTip(name);
    m_nameLabel->setGeometry(0, 0, width, 28);
    m_changeButton->move(width + 20, m_changeButton->y());
}

void GroupInfoPage::loadAvatar()
{
    if (!m_group)
        return;
    QImage placeHolder;
    // The contacts side has separate placeholders for department groups and all others; the chat
    // side uses one for every type.
    if (m_side == Side::Contacts)
        placeHolder = BundleImageCache::image(m_group->type == AppGroup::Department
                                                  ? QStringLiteral("默认部门群头像")
                                                  : QStringLiteral("默认讨论组头像"));
    else
        placeHolder = BundleImageCache::image(QStringLiteral("默认头像"));
    m_groupImageView->loadImage(m_group->gPortrait, placeHolder, 1);
    m_groupImageView->setCornerRadius(5, 0.5f, QColor(Qt::white));
}

void GroupInfoPage::refreshName()
{
    if (!m_group)
        return;
    const std::shared_ptr<AppGroup> stored = DBserver::sharedInstance().loadGroupInfo(m_group->Jid);
    // Without a stored record or with an empty stored name, the name and avatar on screen are
    // kept.
    if (!stored || stored->gName.isEmpty())
        return;
    // The page keeps its record; the name and avatar come from the store.
    m_group->gName = stored->gName;
    // Writing into the existing record instead of replacing it lets everyone who shares the
    // pointer see the new values.
    m_group->gPortrait = stored->gPortrait;
    updateGroupNameAndChangeGroupNameButtonFrame();
    loadAvatar();
}

// Unlike refreshName, this swaps m_group for the stored record, so a changed type or isAddMember
// decides whether the QR tab shows. If the store has no record, the present one is used.
void GroupInfoPage::refreshCodeVC()
{
    if (!m_group)
        return;
    if (const std::shared_ptr<AppGroup> stored =
            DBserver::sharedInstance().loadGroupInfo(m_group->Jid))
        m_group = stored;
    isShowGroupQRCodeVCWithGroup(m_group);
}

void GroupInfoPage::changeGroupName()
{
    if (!m_group)
        return;
    // The window is made on first use and then reused, so the group and its name are handed over
    // before each showing.
    if (!m_groupNameCtr) {
        m_groupNameCtr = new SetGroupNameWindowController;
        m_groupNameCtr->setObjectName(QStringLiteral("GroupNameID"));
    }
    m_groupNameCtr->contentViewController()->setMyGroup(m_group);
    m_groupNameCtr->contentViewController()->setGroupName(m_group->gName);
    // Modal over everything on the contacts side, an ordinary window beside the chat.
    m_groupNameCtr->setWindowModality(m_side == Side::Contacts ? Qt::ApplicationModal
                                                               : Qt::NonModal);
    // Qt applies a new modality only when a window is next shown, so it is set before this call.
    // Raising and activating bring forward a window that was already open behind others.
    m_groupNameCtr->show();
    m_groupNameCtr->raise();
    m_groupNameCtr->activateWindow();
}

// Closes just the rename window, and does nothing if it was never created.
void GroupInfoPage::closeLogin()
{
    if (m_groupNameCtr)
        m_groupNameCtr->close();
}

void GroupInfoPage::showChangeGroupPhoto()
{
    if (!m_group)
        return;
    // The button covers the frame and takes the press itself, so the frame's clicked picture has
    // to be set by hand.
    m_changeImageView->setImage(m_changeImageView->highlightImage());
    WindowOpeners::openAvatarChooser(m_group, 1);
}
