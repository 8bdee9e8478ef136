#pragma once

#include "Base/Views/AppViewController.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

class AppView;
class CreatOrgTipsView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The create-organisation page of the organisation manager: a form for a user who administers
// none and belongs to fewer than ten organisations, tips for anyone else.
class CreateOrgnizationViewController : public AppViewController
{
    Q_OBJECT
public:
    explicit CreateOrgnizationViewController(QWidget* parent = nullptr);

    // The code the server knows a type by (position in the list of types); -1 for none.
    static int typeCode(int position);
    // The whole title of a link button in the links' colour.
    static void setBtnColor(QPushButton* button);
    // The terms page a link button opens: privacy for the tag 1, the service terms otherwise.
    static QString termsAddress(int tag);

    void submitBtn();
    void creatORG();
    void gotoAppoint(QPushButton* sender);
    void comboBoxSelectionDidChange(QComboBox* comboBox);
    void loadIndustryData();
    void showText(const QString& text);
    // Whether the form (not the tips) is offered.
    bool offersForm() const { return m_tipsView == nullptr; }

    QLineEdit* orgNickNameTF = nullptr;
    QLineEdit* jcTF = nullptr;
    QComboBox* orgTypeTF = nullptr;
    QLineEdit* contactTF = nullptr;
    QLineEdit* emailTF = nullptr;
    QComboBox* industryComboBox = nullptr;
    QComboBox* subIndustryComboBox = nullptr;
    QPushButton* creatOrgBtn = nullptr;
    QPushButton* serviceBtn = nullptr;
    QPushButton* privacyBtn = nullptr;
    QLabel* msgLab = nullptr;
    AppView* backgroundView = nullptr;

    QStringList orgTypeArr;
    QList<QVariantMap> industryArr;
    QStringList allIndustry;
    QStringList joinORGIDArr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void viewDidLoad();
    void refuse(const QString& message);
    void created();

    CreatOrgTipsView* m_tipsView = nullptr;
};
