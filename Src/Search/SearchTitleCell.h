/*
 * Declares a header widget that paints its own background behind a single title label.
 */
#pragma once

#include <QtWidgets/QWidget>

class QLabel;

// A section header of the search results.
class SearchTitleCell : public QWidget
{
    Q_OBJECT
public:
    explicit SearchTitleCell(const QRect& frame, QWidget* parent = nullptr);

    static QColor backgroundColor();
    void showDateWithTitle(const QString& title);

    // A child of the header, which deletes it.
    QLabel* titleLab = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
