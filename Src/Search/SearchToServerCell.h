#pragma once

#include <QtWidgets/QWidget>

class AppLabel;

// The row that invites a server search when nothing matched locally.
class SearchToServerCell : public QWidget
{
    Q_OBJECT
public:
    explicit SearchToServerCell(const QRect& frame, QWidget* parent = nullptr);

    static QString tipText();
    // Tip layout of the global search.
    void mainViewSearchToServerShowData();
    // Tip layout of the recipient picker.
    void transferViewSearchToServerShowData();

    AppLabel* tipsLab = nullptr;
};
