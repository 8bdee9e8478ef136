#pragma once

#include "ChatBaseCell.h"

class NBChatVoiceMsg;
class VoiceSpeakerView;

// A voice clip: a bubble 180 wide with the speaker and the clip's length, and beside a received
// clip a red dot until it was played on this computer. A click plays the clip, or stops it when
// it plays. Whether a clip plays belongs to the clip, so a reused cell shows the state of the
// clip it now holds.
class ChatVoiceCell : public ChatBaseCell
{
    Q_OBJECT
public:
    static constexpr int kBubbleWidth = 180;

    ChatVoiceCell(const QRect& frame, const QString& identifier, QWidget* parent = nullptr);

    static ChatVoiceCell* cellWithFrame(const QRect& frame, TableView* tableView,
                                        const QString& identifier, QObject* owner);

    void configWithModel(const AppMessagePtr& message) override;
    static QSizeF sizeWithContentText(const AppMessagePtr& message);

    void didClickAction();
    // Plays the clip, fetching and converting it first when its WAV file is missing.
    void loadVoiceFromNet(const QString& voiceUrl);
    // Measures a clip that came without a length (sent by watches) and saves the length.
    void loadWatchVoice(const QString& voiceUrl, qint64 msgId);

    bool isPlaying() const;
    VoiceSpeakerView* voiceImage() const { return m_voiceImage; }
    AppLabel* voiceLabel() const { return m_voiceLabel; }
    QWidget* voiceRedPoint() const { return m_voiceRedPoint; }
    AppButton* voiceAction() const { return m_voiceAction; }
    std::shared_ptr<NBChatVoiceMsg> voiceMsg() const { return m_voiceMsg; }

protected:
    void layoutContent() override;

private:
    void playVoice(const QString& voiceUrl, const QString& wavPath);
    void showClipState();
    void showLength();

    VoiceSpeakerView* m_voiceImage = nullptr;
    AppLabel* m_voiceLabel = nullptr;
    QWidget* m_voiceRedPoint = nullptr;
    AppButton* m_voiceAction = nullptr;
    std::shared_ptr<NBChatVoiceMsg> m_voiceMsg;
};
