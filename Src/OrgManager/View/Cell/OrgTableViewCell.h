#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class AppOrganization;
class QLabel;
class QPushButton;

// The list page that hears a row's button.
class OrgTableViewCellDelegate
{
public:
    virtual ~OrgTableViewCellDelegate() = default;
    virtual void OrgTableViewCelldidClickJoinBtn(qint64 row) { (void)row; }
};

// One organisation row: logo, name, member count, verified badge and a button, which quits one of
// the user's own organisations or applies to a search result.
class OrgTableViewCell : public QWidget
{
    Q_OBJECT
public:
    explicit OrgTableViewCell(QWidget* parent = nullptr);

    // One of the user's own organisations, with the quit button where quitting is allowed.
    void setLocaAppOrganization(const std::shared_ptr<AppOrganization>& org);
    // A search result, with the join button by its join state.
    void setAppOrganization(const std::shared_ptr<AppOrganization>& org);
    void joinOrgFounc();
    static void setButtonTitleColor(const QColor& color, QPushButton* button);

    AppImageView* orgMenberHeadImg = nullptr;
    QLabel* orgName = nullptr;
    QLabel* orgMenberCount = nullptr;
    QPushButton* joinOrg = nullptr;
    AppImageView* orgAuthenticationImg = nullptr;
    qint64 rowTag = 0;
    std::shared_ptr<AppOrganization> appOrganization;
    std::shared_ptr<AppOrganization> locaAppOrganization;
    // Not owned; the list page sets it on every row it hands out.
    OrgTableViewCellDelegate* delegate = nullptr;

private:
    void showCommon(const AppOrganization& org);
};
