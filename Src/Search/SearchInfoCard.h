#pragma once

#include <QtWidgets/QWidget>
#include <memory>

class AppImageView;
class NBUserBase;
class QLabel;

// A plain card of a record (avatar, name, number or address) that the detail panel shows until
// the person card and the group page are given to it.
class SearchInfoCard : public QWidget
{
    Q_OBJECT
public:
    explicit SearchInfoCard(QWidget* parent = nullptr);

    void showRecord(const std::shared_ptr<NBUserBase>& record);
    QString name() const;
    QString detail() const;

private:
    AppImageView* m_head = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_detail = nullptr;
};
