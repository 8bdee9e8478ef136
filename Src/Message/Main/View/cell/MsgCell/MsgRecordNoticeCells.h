#pragma once

#include "ChatBaseCell.h"

// The e-mail and phone-record notices. The client does not read their bodies; so that the row
// is not an empty bubble, it names the kind on one line ("[邮件]", "[通话记录]").
class MsgRecordCaptionCell : public ChatBaseCell
{
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 140;

    MsgRecordCaptionCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);
    // The line the row shows for the message's kind.
    static QString captionFor(const AppMessagePtr& message);

    AppLabel* captionLabel() const { return m_captionLabel; }

protected:
    void layoutContent() override;

private:
    AppLabel* m_captionLabel = nullptr;
};

class MsgEmailCell : public MsgRecordCaptionCell
{
    Q_OBJECT
public:
    using MsgRecordCaptionCell::MsgRecordCaptionCell;
    static MsgEmailCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                       const QString& identifier, QObject* owner);
};

class MsgPhoneRecordCell : public MsgRecordCaptionCell
{
    Q_OBJECT
public:
    using MsgRecordCaptionCell::MsgRecordCaptionCell;
    static MsgPhoneRecordCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                             const QString& identifier, QObject* owner);
};
