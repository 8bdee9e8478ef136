/*
 * Asks for a discussion group's name and sends the request that creates it. The caller sets the
 * member string and the completion before the user presses the create button. The request then
 * outlives the dialog: its handlers hold their own copy of the completion and never touch the
 * window. On success the group lists are pulled again before the completion runs, and the table
 * reload is posted last.
 */
#include "Frame/Controller/SetGroupTitleViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Frame/Controller/SetGroupRequests.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

SetGroupTitleViewController::SetGroupTitleViewController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TitleWindowID"));
    setWindowTitle(QStringLiteral("讨论组名称"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(340, 150);
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    auto* caption = new QLabel(QStringLiteral("讨论组名称"), this);
    caption->setGeometry(20, 16, 300, 20);
    titleTextField = new QLineEdit(this);
    titleTextField->setObjectName(QStringLiteral("titleTextField"));
    titleTextField->setGeometry(20, 44, 300, 28);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("cancelBtn"));
    cancelButton->setGeometry(150, 100, 80, 30);
    createButton = new QPushButton(QStringLiteral("创建"), this);
    createButton->setObjectName(QStringLiteral("createBtn"));
    createButton->setGeometry(240, 100, 80, 30);
    // Enter in the name field therefore creates the group, as a click on this button would.
    createButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelBtn(); });
    connect(createButton, &QPushButton::clicked, this, [this] { createBtn(); });
}

void SetGroupTitleViewController::cancelBtn()
{
    close();
}

void SetGroupTitleViewController::createBtn()
{
    // The same id goes into the IQ and is passed as its tag, which is how the answer is matched to
    // this request.
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().creatGroupWithMember(memberStr, requestId,
                                                                        titleTextField->text());
    // Each create keeps its own completion: a reuse of the window does not redirect it.
    Completion done = block;
    // Captures `done` but not `this`, because the dialog is closed below while the answer is still
    // to come.
    SetGroupRequests::shared().sendIQ(iq, requestId, [done](bool ok, const XMLElementPtr& reply) {
        if (!ok) {
            TLOG_WARN(QStringLiteral("create discussion group request failed"));
            if (done)
                done(false, nullptr);
            return;
        }
        const std::shared_ptr<AppGroup> group = AppCenter::parseCreatGroup(reply);
        // The parsed group is held by the inner callback until the pull has ended, so the
        // completion sees it together with refreshed lists.
        SetGroupRequests::shared().syncGroups([done, group] {
            if (done)
                done(true, group);
            NotificationCenter::defaultCenter().post(QStringLiteral("ReloadGroupTable"));
        });
    });
    close();
}
