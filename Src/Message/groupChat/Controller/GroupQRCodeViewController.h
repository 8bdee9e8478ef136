#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppGroup;
class QLabel;
using AppGroupPtr = std::shared_ptr<AppGroup>;

// The QR tab of a group page: the member count and the code another client scans to find the
// group ("TSGroup" and the group's JID). It keeps no group: each one handed over is drawn at once.
class GroupQRCodeViewController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kQRCodeSize = 200;

    explicit GroupQRCodeViewController(QWidget* parent = nullptr);

    void setAppGroup(const AppGroupPtr& group);
    // The text the code of `groupJid` carries.
    static QString codeText(const QString& groupJid);

    QLabel* groupMemberCountLab() const { return m_groupMemberCountLab; }
    QLabel* codeImg() const { return m_codeImg; }

private:
    QLabel* m_groupMemberCountLab = nullptr;
    QLabel* m_codeImg = nullptr;
    // The text of the code drawn, so that a refresh of the same group draws it once.
    QString m_drawnText;
};
