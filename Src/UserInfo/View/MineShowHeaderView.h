#pragma once

#include <QtWidgets/QWidget>

class AppUser;
class QLabel;

// The own-profile window's header row in view mode: home town, where the user lives, the street
// detail and the school, read-only, in the person card's forms.
class MineShowHeaderView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 150;

    explicit MineShowHeaderView(QWidget* parent = nullptr);

    void showHeaderData(const AppUser& user);

    QLabel* hometownLabel() const { return m_hometown; }
    QLabel* liveLabel() const { return m_live; }
    QLabel* detailLabel() const { return m_detail; }
    QLabel* schoolShowLabel() const { return m_school; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_hometown;
    QLabel* m_live;
    QLabel* m_detail;
    QLabel* m_school;
};
