#pragma once

#include "Base/Views/AppViewController.h"

class NBModifyPasswordViewController;
class NBModifyPhoneViewController;
class QTabWidget;

// The account window's pane: the password tab ("1") and the phone tab. The phone tab is 45
// points shorter; the window keeps its top edge when the tabs change.
class NBSetViewController : public AppViewController
{
    Q_OBJECT
public:
    explicit NBSetViewController(QWidget* parent = nullptr);

    static constexpr int kPasswordHeight = 300;
    static constexpr int kPhoneHeight = 255;

    QTabWidget* setTabView() const { return m_setTabView; }
    NBModifyPasswordViewController* passWordVC() const { return m_passWordVC; }
    NBModifyPhoneViewController* phoneVC() const { return m_phoneVC; }

    void tabViewDidSelectTabViewItem(int index);

private:
    void addTabviewItems();

    QTabWidget* m_setTabView = nullptr;
    NBModifyPasswordViewController* m_passWordVC = nullptr;
    NBModifyPhoneViewController* m_phoneVC = nullptr;
};
