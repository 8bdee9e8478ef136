#pragma once

#include <QtWidgets/QWidget>

// The lower half of the reliable-notice page: nothing is written there.
class NoticeInputViewController : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeInputViewController(QWidget* parent = nullptr);

    void loadData() {}
};
