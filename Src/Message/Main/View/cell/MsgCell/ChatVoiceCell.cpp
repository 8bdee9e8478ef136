/*
 * Shows a voice clip as a speaker, its length and an unplayed dot, under one button that covers
 * the bubble. A click stops the clip if it is playing; otherwise the clip is fetched through
 * VoiceClipFetcher and its WAV file handed to VoicePlayback. The cell keeps no play state of its
 * own: showClipState works it out from the shared player and the file on disk, both after a click
 * and when clipChanged reports the clip. A clip without a known length is fetched while the cell
 * is configured, then measured and stored.
 */
#include "ChatVoiceCell.h"

#include "BubbleImageView.h"
#include "BubbleSize.h"
#include "VoiceClipFetcher.h"
#include "VoicePlayback.h"
#include "VoiceSpeakerView.h"

#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Tools/NRFileManager/OrrinPublicMethod.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Platform/Log.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

namespace {

// The dot of a clip not yet played: a small red disc.
class RedPoint : public QWidget
{
public:
    explicit RedPoint(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The radius is half of the 8 by 8 size given in layoutContent, which makes the square a
        // disc.
        setStyleSheet(QStringLiteral("background: rgb(255,59,48); border-radius: 4px;"));
        setAttribute(Qt::WA_StyledBackground);
    }
};

} // namespace

ChatVoiceCell::ChatVoiceCell(const QRect& frame, const QString& identifier, QWidget* parent)
    : ChatBaseCell(frame, identifier, parent)
{
    setBubblePicture(QStringLiteral("右边文本消息"), QStringLiteral("左边文本消息"));
    m_voiceImage = new VoiceSpeakerView(bMe(), msgView());
    m_voiceLabel = new AppLabel(msgView());
    m_voiceLabel->setFont(TextMeasure::systemFont(12));
    QPalette text = m_voiceLabel->palette();
    text.setColor(QPalette::WindowText, QColor(72, 72, 72));
    m_voiceLabel->setPalette(text);
    // The alignment and the speaker's direction are set from bMe() here and not again in
    // configWithModel, so a reused cell has to stay on the same side.
    m_voiceLabel->setAlignment((bMe() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    m_voiceRedPoint = new RedPoint(msgView());
    m_voiceRedPoint->hide();
    m_voiceAction = new AppButton(msgView());
    m_voiceAction->setBordered(false);
    m_voiceAction->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    m_voiceAction->addTarget([this](AppButton*) { didClickAction(); });
    TLOG_DEBUG(QStringLiteral("VoiceCell_1"));
    // The player is shared, so its signal reaches every voice cell and each one compares the
    // address with its own clip. With the cell as context, Qt drops the connection when the cell
    // is destroyed.
    connect(&VoicePlayback::shared(), &VoicePlayback::clipChanged, this,
            [this](const QString& voiceUrl) {
                if (m_voiceMsg && m_voiceMsg->voiceUrl == voiceUrl)
                    showClipState();
            });
}

ChatVoiceCell* ChatVoiceCell::cellWithFrame(const QRect& frame, TableView* tableView,
                                            const QString& identifier, QObject* owner)
{
    if (ChatVoiceCell* cell = reusedCell<ChatVoiceCell>(tableView, identifier, owner))
        return cell;
    return new ChatVoiceCell(frame, identifier);
}

QSizeF ChatVoiceCell::sizeWithContentText(const AppMessagePtr& message)
{
    return BubbleSize::cached(message, [&message] {
        const auto voice = std::dynamic_pointer_cast<NBChatVoiceMsg>(message);
        // Zero stands for an unknown length and gets the fixed width 85.7; a clip of 10 seconds
        // gets 10 * 7.616667 + 40, about 116.2.
        const int seconds = voice ? voice->voiceTime : 0;
        // Single precision, as stored sizes of earlier clips were computed.
        const float width = seconds != 0 ? float(seconds) * 7.616667f + 40.0f : 85.7f;
        return QSizeF(double(width), getNameHeightMsg(message) + 20 + 20);
    });
}

void ChatVoiceCell::configWithModel(const AppMessagePtr& message)
{
    ChatBaseCell::configWithModel(message);
    TLOG_DEBUG(QStringLiteral("VoiceCell_2"));
    m_voiceMsg = std::dynamic_pointer_cast<NBChatVoiceMsg>(message);
    // Hidden before the type check, so that a reused cell given a message of another kind does not
    // keep the dot of its previous clip.
    m_voiceRedPoint->hide();
    if (!m_voiceMsg)
        return;
    // The result may come after the cell is laid out; loadWatchVoice then updates the label
    // itself.
    if (m_voiceMsg->voiceTime == 0)
        loadWatchVoice(m_voiceMsg->voiceUrl, m_voiceMsg->msgId);
    setMsgViewHeight(int(m_voiceMsg->cellHeight));
    // The width is the same for every clip; the length-dependent one from sizeWithContentText is
    // not used here.
    setBubbleWidth(kBubbleWidth);
    showClipState();
    layoutContent();
}

bool ChatVoiceCell::isPlaying() const
{
    return m_voiceMsg && VoicePlayback::shared().isPlaying(m_voiceMsg->voiceUrl);
}

void ChatVoiceCell::showLength()
{
    // Seven seconds read as 7″, and an unknown length as nothing. The note about failed playback
    // is appended, so it also appears when there is no length.
    QString length = m_voiceMsg && m_voiceMsg->voiceTime != 0
                         ? QStringLiteral("%1″").arg(m_voiceMsg->voiceTime)
                         : QString();
    const bool unplayable =
        m_voiceMsg && VoicePlayback::shared().couldNotPlay(m_voiceMsg->voiceUrl);
    if (unplayable)
        length += QStringLiteral(" 无法播放");
    m_voiceLabel->setText(length);
    m_voiceLabel->setToolTip(unplayable ? QStringLiteral("本机没有可用的音频输出，无法播放语音")
                                        : QString());
}

void ChatVoiceCell::showClipState()
{
    if (!m_voiceMsg)
        return;
    const bool playing = isPlaying();
    m_voiceImage->setAnimating(playing);
    // A clip counts as played here once its WAV file exists.
    const bool played = QFileInfo::exists(VoiceClipFetcher::wavPathOf(m_voiceMsg->voiceUrl));
    // The user's own clips never carry the dot, and a clip that is playing loses it whether or not
    // its file is found.
    m_voiceRedPoint->setVisible(!bMe() && !played && !playing);
    showLength();
}

void ChatVoiceCell::didClickAction()
{
    TLOG_DEBUG(QStringLiteral("click Action"));
    if (!m_voiceMsg)
        return;
    if (isPlaying()) {
        VoicePlayback::shared().stop();
        return;
    }
    loadVoiceFromNet(m_voiceMsg->voiceUrl);
}

void ChatVoiceCell::loadVoiceFromNet(const QString& voiceUrl)
{
    // The cell may show another clip when the fetch ends; the clip's address goes along.
    VoiceClipFetcher::shared().fetch(voiceUrl, true, this,
                                     [this, voiceUrl](const VoiceClipFetcher::Result& result) {
                                         if (!result.ok || result.wavPath.isEmpty()) {
                                             // Nothing is played after a failed fetch; the display
                                             // is worked out afresh and the button stays usable
                                             // for another try.
                                             showClipState();
                                             return;
                                         }
                                         playVoice(voiceUrl, result.wavPath);
                                     });
}

void ChatVoiceCell::playVoice(const QString& voiceUrl, const QString& wavPath)
{
    VoicePlayback::shared().play(voiceUrl, wavPath);
    // This looks at the clip the cell shows now, so a cell reused during the fetch does not
    // animate for the clip just started.
    showClipState();
}

void ChatVoiceCell::loadWatchVoice(const QString& voiceUrl, qint64 msgId)
{
    // The callback holds the message by shared pointer and the cell only weakly, so the length can
    // be stored even if the cell is gone.
    QPointer<ChatVoiceCell> self(this);
    const std::shared_ptr<NBChatVoiceMsg> message = m_voiceMsg;
    VoiceClipFetcher::shared().fetch(
        voiceUrl, false, this, [self, message, msgId](const VoiceClipFetcher::Result& result) {
            // A length that is already known is not measured or written again, for instance when
            // two fetches for the same message end one after the other. If measuring yields 0,
            // nothing is written and a later configuration tries again.
            if (!result.ok || !message || message->voiceTime != 0 || message->msgId != msgId)
                return;
            // Measured from the AMR file, so that measuring leaves the clip unplayed.
            message->voiceTime = OrrinPublicMethod::getVedioLength(result.amrPath);
            // One row, written here: the writer rebuilds the record's body, which only this
            // thread may touch.
            if (message->voiceTime != 0)
                DBserver::sharedInstance().updateVoiceTimeUseTransaction({message});
            // The pointers are compared because a reused cell may have moved on to another
            // message, whose label must not be touched.
            if (self && self->m_voiceMsg == message)
                self->showLength();
        });
}

void ChatVoiceCell::layoutContent()
{
    // The button is the last child the constructor creates, so once it exists the others do too.
    if (!m_voiceAction)
        return;
    const QRect bubble = bubbleBg()->geometry();
    if (bMe()) {
        // For a bubble at x 100 and 80 wide, right() is 179: the speaker starts at 154, the label
        // runs from 110 for 39, and the dot starts at 90, outside the bubble.
        m_voiceImage->setGeometry(bubble.right() + 1 - 10 - 16, bubble.top() + 8, 16, 16);
        m_voiceLabel->setGeometry(bubble.left() + 10, bubble.top() + 6,
                                  std::max(0, m_voiceImage->x() - 5 - bubble.left() - 10), 22);
        m_voiceRedPoint->setGeometry(bubble.left() - 10, bubble.top() + 2, 8, 8);
    } else {
        m_voiceImage->setGeometry(bubble.left() + 10, bubble.top() + 8, 16, 16);
        const int left = m_voiceImage->geometry().right() + 1 + 5;
        m_voiceLabel->setGeometry(left, bubble.top() + 6,
                                  std::max(0, bubble.right() + 1 - 10 - left), 22);
        // Mirrors the other side: the dot ends 10 beyond the bubble's right edge.
        m_voiceRedPoint->setGeometry(bubble.right() + 1 + 10 - 8, bubble.top() + 2, 8, 8);
    }
    m_voiceAction->setGeometry(bubble);
    // Raised above the speaker and the label so that clicks anywhere on the bubble reach the
    // button.
    m_voiceAction->raise();
}
