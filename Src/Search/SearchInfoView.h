#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QStackedWidget>
#include <functional>
#include <memory>
#include <optional>

class NBUserBase;

// The detail panel beside the search results: the person card (tab 0) or the group page (tab 1)
// of the clicked result, without tabs or border.
class SearchInfoView : public QStackedWidget
{
    Q_OBJECT
public:
    using Refresh = std::function<void(const std::shared_ptr<NBUserBase>&)>;

    explicit SearchInfoView(const QRect& frame, QWidget* parent = nullptr);

    // The person card and the group page, with how each shows a record; until they are given the
    // panel shows a plain card of the record in their place.
    void setPersonInfoPage(QWidget* page, Refresh refreshUserInfo);
    void setGroupInfoPage(QWidget* page, Refresh refresh);
    QWidget* perVc() const { return widget(0); }
    QWidget* groupVc() const { return widget(1); }

    // Selects the tab and shows `baseUser` in it.
    void selectTabViewItemAtIndex(int index);

    std::shared_ptr<NBUserBase> baseUser;
    bool isInfoShow = false;
    std::optional<QColor> backgroundColor;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setPage(int index, QWidget* page, Refresh refresh);

    Refresh m_refresh[2];
};
