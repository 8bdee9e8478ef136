#pragma once

#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <functional>

class QWidget;

// The centre's small window services: alert sheets, frame animations, QR codes and sounds.
class WindowHelpers
{
public:
    // The answers an alert passes to its completion.
    static constexpr int kAlertFirstButtonReturn = 1000;
    static constexpr int kAlertSecondButtonReturn = 1001;
    static constexpr char kAlertProperty[] = "tesselAlert";

    // From any thread; the sheet shows later on the main queue, window-modal over `window`
    // (application-modal without one). A window that closed meanwhile gets no sheet.
    static void showAlertViewAndMessageText(const QString& message, QWidget* window);
    // The titles are not used: the sheet is the one above.
    static void showAlertViewAndMessageTextButtonArrayForAboveWindow(const QString& message,
                                                                     const QStringList& buttons,
                                                                     QWidget* window);
    // "确定" and "取消"; the completion gets the first- or the second-button answer.
    static void
    showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(const QString& message, QWidget* window,
                                                            std::function<void(int)> returnBlcok);

    // Frames with the origin at the parent's (or, for windows, the screen's) lower left.
    static void addViewAnimationOnView(QWidget* view, const QRectF& endFrame);
    // Adds the rectangle's components to the view's window frame at once.
    static void changeWindowFrame(const QRectF& difference, QWidget* view);
    // A transition of the view's content: "fade", or "push"/"moveIn" with the subtypes
    // "fromLeft", "fromRight", "fromTop", "fromBottom"; other types fade.
    static void animationView(QWidget* view, const QString& type, const QString& subtype,
                              float duration);

    // A grey QR code of the text's UTF-8 bytes, scaled without smoothing to fit `size`; a null
    // image when there is nothing to encode.
    static QImage getQRCodeWithInfo(const QString& info, double size);
    // Plays a sound of the bundle, registered on first use; false when the bundle has none.
    static bool playSoundWithSoundName(const QString& name);

    static void setExtraCellLineHidden(QWidget* tableView) { (void)tableView; }
};
