#pragma once

#include "ChatBaseCell.h"

class NBRichTextMsg;
class QUrl;

// An article: its picture, title and abstract, a rule, the source's icon and name, and the
// buttons "转发" (forward through the list) and "查看全文" (open the link in the browser).
class ChatArticleCell : public ChatBaseCell
{
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 280;

    ChatArticleCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static ChatArticleCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                          const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);
    // The address "查看全文" may open: absolute http or https with a host, or a mail address;
    // invalid for anything else.
    static QUrl openableUrl(const QString& link);

    void readArticleBtnDown(AppButton* sender);
    void forwardingArticleBtnDown(AppButton* sender);

    AppLabel* titleLabel() const { return m_titleLabel; }
    AppImageView* articelImage() const { return m_articelImage; }
    AppLabel* tipLabel() const { return m_tipLabel; }
    AppView* lineView() const { return m_lineView; }
    AppButton* readButton() const { return m_readButton; }
    AppButton* forwardingButton() const { return m_forwardingButton; }
    AppImageView* sourceImage() const { return m_sourceImage; }
    AppLabel* sourceLabel() const { return m_sourceLabel; }
    std::shared_ptr<NBRichTextMsg> richTextMsg() const { return m_richTextMsg; }

protected:
    void layoutContent() override;

private:
    AppLabel* m_titleLabel = nullptr;
    AppImageView* m_articelImage = nullptr;
    AppLabel* m_tipLabel = nullptr;
    AppView* m_lineView = nullptr;
    AppButton* m_readButton = nullptr;
    AppButton* m_forwardingButton = nullptr;
    AppImageView* m_sourceImage = nullptr;
    AppLabel* m_sourceLabel = nullptr;
    std::shared_ptr<NBRichTextMsg> m_richTextMsg;
};
