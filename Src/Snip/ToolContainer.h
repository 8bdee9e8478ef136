#pragma once

#include <QtWidgets/QWidget>
#include <functional>

class ImageButton;

// The capture's toolbar: rectangle, ellipse and arrow, then cancel and confirm.
class ToolContainer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 28;
    static constexpr int kButtonHeight = 26;

    explicit ToolContainer(QWidget* parent = nullptr);

    ImageButton* rectButton() const { return m_rectButton; }
    ImageButton* ellipseButton() const { return m_ellipseButton; }
    ImageButton* arrowButton() const { return m_arrowButton; }
    ImageButton* cancelButton() const { return m_cancelButton; }
    ImageButton* okButton() const { return m_okButton; }
    // Called with the pressed tool's tag: 0 cancel, 1 OK, 2 rectangle, 3 ellipse, 4 arrow.
    std::function<void(qint64)> toolClick;

    void onToolClick(ImageButton* button);
    // The picture a tool shows, by its name.
    QString imageNameOf(const ImageButton* button) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ImageButton* addTool(const QString& image, qint64 tag, int x);
    void setToolImage(ImageButton* button, const QString& image);

    ImageButton* m_rectButton = nullptr;
    ImageButton* m_ellipseButton = nullptr;
    ImageButton* m_arrowButton = nullptr;
    ImageButton* m_cancelButton = nullptr;
    ImageButton* m_okButton = nullptr;
};
