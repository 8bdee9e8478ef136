#pragma once

#include <QtCore/QObject>

class MessageTable;

// Watches a message table for a pull beyond its top (the wheel turned up while the list is at
// its top and the header row shows) and asks for older messages with "pullToRefresh", once
// until the list calls continueLoad().
class MessageClipView : public QObject
{
    Q_OBJECT
public:
    enum Type : qint32 { Chat = 1, Group = 2, Helper = 3, Service = 4, Notice = 5 };

    MessageClipView(MessageTable* table, qint32 type);

    // A proposed vertical scroll position (content pixels, below 0 beyond the top); returned as
    // the table allows it.
    double constrainScrollPoint(double proposedY);

    qint32 type() const { return m_type; }
    void setType(qint32 type) { m_type = type; }
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading) { m_isLoading = loading; }
    void continueLoad() { m_isLoading = false; }

    // The "info" value posted for a list type; empty for none.
    static QString infoForType(qint32 type);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MessageTable* m_table;
    qint32 m_type;
    bool m_isLoading = false;
};
