#pragma once

#include <QtWidgets/QWidget>

class AppUser;
class QLabel;

// The first row of a person card: school, street detail, where the person lives and his home
// town, with their captions.
class PersonInfoCell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 130;

    explicit PersonInfoCell(QWidget* parent = nullptr);

    // Clears the four values, then fills them from `user` (all "未填写" for none).
    void showData(const AppUser* user);

    QLabel* schoolText = nullptr;
    QLabel* detailAddressText = nullptr;
    QLabel* locationText = nullptr;
    QLabel* hometownText = nullptr;
};
