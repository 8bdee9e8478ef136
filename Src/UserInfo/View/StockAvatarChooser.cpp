/*
 * Shows a grid of stock pictures and turns a click on one into an avatar change. A load runs from
 * the catalogue request through the merge to initData, which reads the merged list back and lets
 * setPhoto rebuild the grid one event loop turn later. A click takes the tile's tag back to a list
 * index and hands that picture's address to picked, which sends it for the group or for the user's
 * own profile, depending on m_slot. While that request is under way, m_busy holds off a second
 * pick and keeps the window open when it loses activation.
 */
#include "UserInfo/View/StockAvatarChooser.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Log/LogUtility.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowPlacement.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "UserInfo/Controller/CustomAvatarWindowController.h"
#include "UserInfo/Model/AvatarCatalogue.h"
#include "UserInfo/Model/GroupAvatarChange.h"
#include "UserInfo/Model/PersonInfoViewModel.h"
#include "UserInfo/View/GroupPhotoImg.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace {

const QString kStockUpdateFailed = QStringLiteral("头像更新失败");

} // namespace

StockAvatarChooser::StockAvatarChooser(int slot, const QString& title)
    : QWidget(nullptr, Qt::Window), m_slot(slot),
      m_uploadButton(new QPushButton(QStringLiteral("上传头像"), this)),
      m_http(HttpClient::create())
{
    setObjectName(slot == 1 ? QStringLiteral("SelectPhotoWindow")
                            : QStringLiteral("SelectMinePhotoWindow"));
    setWindowTitle(title);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* caption = new QLabel(QStringLiteral("选择一个头像"), this);
    caption->setGeometry(8, 2, 200, 20);
    m_uploadButton->setObjectName(QStringLiteral("uploadPhotoButton"));
    m_uploadButton->setGeometry(kWidth - 100, kHeight - 28, 92, 24);
    connect(m_uploadButton, &QPushButton::clicked, this, [this] { uploadPhotoDown(); });
    // m_photoArr is still empty here, so this builds an empty grid; the real one follows once a
    // catalogue answer has been read.
    setPhoto();
}

StockAvatarChooser::~StockAvatarChooser() = default;

QWidget* StockAvatarChooser::documentView() const
{
    return m_scroll ? m_scroll->widget() : nullptr;
}

void StockAvatarChooser::loadDataWithGroup(const std::shared_ptr<AppGroup>& group)
{
    m_group = group;
    // The callback has nothing to do here; listeners learn the result from catalogueLoaded.
    getGroupPhotoListResultHandle([](bool) {});
}

// Reports a result twice, first through `done`, then through catalogueLoaded. Without a file
// domain, a user or an account, both happen before the method returns and no request is sent.
void StockAvatarChooser::getGroupPhotoListResultHandle(std::function<void(bool)> done)
{
    AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr me = center.appUser();
    const QString domain = center.fileDomain();
    if (domain.isEmpty() || !me || me->account.isEmpty()) {
        done(false);
        Q_EMIT catalogueLoaded(false);
        return;
    }
    const QUrl url = AvatarCatalogue::listUrl(domain, LogUtility::getAccountToken(), m_slot,
                                              AvatarCatalogue::storedUpdateTime(m_slot));
    // The callback checks a guarded pointer, so an answer that arrives after the chooser is
    // destroyed touches nothing and `done` is not called.
    QPointer<StockAvatarChooser> self(this);
    m_http->get(url, [self, done](const HttpResponse& response) {
        if (!self)
            return;
        if (!response.error.domain.isEmpty()) {
            TLOG_WARN(QStringLiteral("avatar catalogue request failed"));
            done(false);
            Q_EMIT self->catalogueLoaded(false);
            return;
        }
        const AvatarCatalogue::Changes changes = AvatarCatalogue::parseList(response.body);
        // When merge returns false and pictures are already listed, the grid is left alone, which
        // also keeps its scroll position.
        if (AvatarCatalogue::merge(self->m_slot, changes))
            self->initData();
        // The first opening of a run shows what an earlier run stored.
        else if (self->m_photoArr.isEmpty())
            self->initData();
        done(true);
        Q_EMIT self->catalogueLoaded(true);
    });
}

void StockAvatarChooser::initData()
{
    m_photoArr = AvatarCatalogue::photos(m_slot, AppCenter::sharedInstance().fileDomain());
    // The list changes now but the tiles only on the next turn, so a slot connected directly to
    // catalogueLoaded still finds the old tiles.
    QTimer::singleShot(0, this, [this] { setPhoto(); });
}

void StockAvatarChooser::setPhoto()
{
    // The tiles belong to the document and the document to the scroll area, so the delete below
    // destroys them all. Clearing the list first keeps dead pointers out of it.
    m_tiles.clear();
    delete m_scroll;
    // Both heights end the grid at y = 290, just above the button at 292: slot 1 gives 270 from y
    // = 20, slot 0 gives 265 from y = 25.
    const int gridHeight = height() - (m_slot == 1 ? 50 : 55);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("photoScroll"));
    m_scroll->setGeometry(0, height() - 30 - gridHeight, width(), gridHeight);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* document = new SelectPhoneView;
    const QImage placeholder = AppBundle::imageNamed(QStringLiteral("默认头像"));
    for (int i = 0; i < m_photoArr.size(); ++i) {
        auto* tile = new GroupPhotoImg(document);
        // Five tiles of 60 pixels to a row, 8 apart: index 7 is column 2 of row 1, at x = 144, y =
        // 68. The last column ends at 340, which leaves 16 pixels for the vertical scroll bar.
        tile->setGeometry(8 + 68 * (i % 5), 68 * (i / 5), 60, 60);
        tile->setImgTag(tileBase() + i);
        connect(tile, &GroupPhotoImg::GroupPhotoImgClick, this,
                [this](int tag) { GroupPhotoImgClick(tag); });
        tile->loadImage(m_photoArr.at(i)->urlStr, placeholder, tileBase() + i);
        m_tiles.append(tile);
    }
    // Rounds up: 11 pictures make 3 rows and a height of 68 * 2 + 60 = 196. An empty list needs
    // its own case, since zero rows would give -8.
    const int rows = int((m_photoArr.size() + 4) / 5);
    document->resize(width(), m_photoArr.isEmpty() ? 60 : 68 * (rows - 1) + 60);
    m_scroll->setWidget(document);
    // A child added to a window that is already visible stays hidden until it is shown explicitly.
    m_scroll->show();
}

void StockAvatarChooser::GroupPhotoImgClick(int tag)
{
    const int index = tag - tileBase();
    // initData replaces the list before the tiles, so an old tile may carry an index past the new
    // end.
    if (index < 0 || index >= m_photoArr.size())
        return;
    picked(m_photoArr.at(index)->urlStr);
}

void StockAvatarChooser::picked(const QString& address)
{
    QPointer<StockAvatarChooser> self(this);
    if (m_busy)
        return;
    m_busy = true;
    // Shared by both requests. The busy mark is cleared on failure too, so the user can pick again
    // in the window that stays open.
    const auto finish = [self](bool ok) {
        if (!self)
            return;
        self->m_busy = false;
        if (!ok) {
            WindowHelpers::showAlertViewAndMessageText(kStockUpdateFailed, self);
            return;
        }
        self->close();
    };
    if (m_slot == 1) {
        GroupAvatarChange::send(m_group, address, finish);
        return;
    }
    PersonInfoViewModel::sendModifyMyInfoRequestWithKey(
        QStringLiteral("avatar"), address, [finish](bool ok) {
            if (ok) {
                // Posted before `finish`, and without looking at the chooser, so the rest of the
                // program hears of the new avatar even when the chooser is gone.
                NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh"));
                NotificationCenter::defaultCenter().post(
                    QStringLiteral("Notification_ChangeUserHeadPhoto"));
            }
            finish(ok);
        });
}

void StockAvatarChooser::uploadPhotoDown()
{
    // A window made for another group is not reused.
    if (m_avatarWindow && m_avatarWindow->currentGroup() != m_group) {
        m_avatarWindow->deleteLater();
        // deleteLater leaves the QPointer set until the object is destroyed, so it is cleared by
        // hand for the test below.
        m_avatarWindow = nullptr;
    }
    if (!m_avatarWindow) {
        m_avatarWindow = new CustomAvatarWindowController(m_slot == 1 ? 2 : 1, m_group);
        // The QPointer does not own the window, so its deletion is tied to the end of the program.
        connect(qApp, &QCoreApplication::aboutToQuit, m_avatarWindow.data(), &QObject::deleteLater);
        // Where the chooser stood, over the window it was opened from.
        WindowPlacement::centerOver(m_avatarWindow, this);
    }
    m_avatarWindow->show();
    m_avatarWindow->raise();
    m_avatarWindow->activateWindow();
    close();
}

void StockAvatarChooser::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible())
        return;
    // A click elsewhere closes the chooser; its own alerts do not.
    QTimer::singleShot(0, this, [this] {
        // Checked a turn later, when the next active window or modal dialog is known.
        if (!isActiveWindow() && !QApplication::activeModalWidget() && !m_busy)
            close();
    });
}
