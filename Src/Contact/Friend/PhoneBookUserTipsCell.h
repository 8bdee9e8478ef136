#pragma once

#include <QtWidgets/QWidget>

// The row that tells that the phone book holds no contact on the platform.
class PhoneBookUserTipsCell : public QWidget
{
    Q_OBJECT
public:
    explicit PhoneBookUserTipsCell(const QRect& frame, QWidget* parent = nullptr);
};
