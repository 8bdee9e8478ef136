#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class QLabel;
class RADataObject;

// A row of the organisation check-box tree: a department ("HeaderCell": its name) or a member
// ("UserCell": check mark, avatar with presence, name).
class OrganizationCheckCell : public QWidget
{
    Q_OBJECT
public:
    OrganizationCheckCell(bool isUser, QWidget* parent = nullptr);

    bool isUserCell() const { return m_isUser; }
    void setCheckImageName(const QString& name);
    QString checkImageName() const { return m_checkName; }

    AppImageView* selectedImageView = nullptr;
    AppImageView* headView = nullptr;
    AppImageView* stateImageView = nullptr;
    QLabel* textField = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_isUser = false;
    QString m_checkName;
};
