#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

class AppMessage;

// The bubble size a cell measured once for a message, kept on the message as "{w, h}" and
// written to the store with it.
class BubbleSize
{
public:
    static QString toText(const QSizeF& size);
    // Tolerant of blanks; none for text of another form.
    static std::optional<QSizeF> fromText(const QString& text);

    // The stored size, or `measure`'s result stored on the message and saved.
    static QSizeF cached(const std::shared_ptr<AppMessage>& message,
                         const std::function<QSizeF()>& measure);

    // Saves a message whose size was just measured: the store's message writer, set once the
    // store offers one; without a saver the size stays on the message only.
    using Saver = std::function<void(const std::shared_ptr<AppMessage>&)>;
    static void setSaver(Saver saver);
    // The program's saver: the size alone goes to the message's row, on the view models' store
    // queue; the row's key is read here, on the measuring thread.
    static void saveToStore();
};
