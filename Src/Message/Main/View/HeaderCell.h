#pragma once

#include "Base/Views/LayoutResponse.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <optional>

class AppButton;
class ProgressIndicator;
class RefreshDelegate;

// The first row of a message list: "查看更多消息", which pages in older messages after a short
// spinner.
class HeaderCell : public QWidget, public LayoutResponse
{
    Q_OBJECT
public:
    static constexpr int kHeight = 30;
    static constexpr int kSpinnerMs = 2000;

    explicit HeaderCell(const QRect& frame, QWidget* parent = nullptr);
    // A message list's new header row in place of `current`, which stops calling `list` back;
    // without more history it says so.
    static HeaderCell* replace(QPointer<HeaderCell>& current, int width, bool haveHistory,
                               RefreshDelegate* list);

    void loadInfo(AppButton* sender);
    void refresh();
    // The list has no more history: the button says so and a click loads nothing.
    void showNoMoreHistory();

    AppButton* textBtn() const { return m_textBtn; }
    ProgressIndicator* progress() const { return m_progress; }
    bool isHaveHistory() const { return m_isHaveHistory; }
    void setIsHaveHistory(bool have) { m_isHaveHistory = have; }
    RefreshDelegate* refreshDelegate() const { return m_refreshDelegate; }
    // Not owned; the list clears it before it goes away.
    void setRefreshDelegate(RefreshDelegate* delegate) { m_refreshDelegate = delegate; }
    std::optional<QColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<QColor> color);
    QList<QWidget*> listControls() const { return m_listControls; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppButton* m_textBtn = nullptr;
    ProgressIndicator* m_progress = nullptr;
    bool m_isHaveHistory = false;
    RefreshDelegate* m_refreshDelegate = nullptr;
    std::optional<QColor> m_backgroundColor;
    QList<QWidget*> m_listControls;
};
