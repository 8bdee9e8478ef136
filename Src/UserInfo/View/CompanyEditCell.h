#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class MemberInfoUnionObject;
class QLabel;
class QLineEdit;

// One company membership in the own-profile window's edit mode: the organisation on a ribbon,
// each department with its duty, the user's name there, and the office phone and e-mail as
// fields. It keeps what it was filled with, so the window can tell what the user changed.
class CompanyEditCell : public QWidget
{
    Q_OBJECT
public:
    explicit CompanyEditCell(QWidget* parent = nullptr);

    void showData(const std::shared_ptr<MemberInfoUnionObject>& card);
    // The row height for a card with `departments` departments.
    static int contentHeight(int departments);

    QLabel* orgNameLabel() const { return m_orgName; }
    QLineEdit* detailPhoneLabel() const { return m_phone; }
    QLineEdit* detailEmailLabel() const { return m_email; }
    QWidget* backView() const { return m_backView; }
    QLabel* detailNoteLabel() const { return m_name; }
    QString memberID() const { return m_memberId; }
    QString showPhone() const { return m_showPhone; }
    QString showEmail() const { return m_showEmail; }
    std::shared_ptr<MemberInfoUnionObject> card() const { return m_card; }

    // "未填写" for an empty value.
    static QString getStringValue(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_ribbon;
    QLabel* m_orgName;
    QLabel* m_noteTitle;
    QLabel* m_name;
    QLabel* m_phoneTitle;
    QLineEdit* m_phone;
    QLabel* m_emailTitle;
    QLineEdit* m_email;
    QWidget* m_backView;
    QString m_memberId, m_showPhone, m_showEmail;
    std::shared_ptr<MemberInfoUnionObject> m_card;
};
