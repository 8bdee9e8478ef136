#pragma once

#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

class AppImageView;
class QLabel;

// One row of the create menu: the row's picture and its text.
class AddSeletedCell : public QWidget
{
    Q_OBJECT
public:
    explicit AddSeletedCell(QWidget* parent = nullptr);

    // A row dictionary of the menu: "name" the text, "image" the bundle picture beside it.
    void showCellDatas(const QVariantMap& row);

    AppImageView* image = nullptr;
    QLabel* name = nullptr;
    qint64 cellTag = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
