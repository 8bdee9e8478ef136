/*
 * Downloads voice clips, converts them to WAV and answers everyone waiting for the same clip.
 * fetch() answers from disk where it can; otherwise it registers an entry in m_pending, keyed by
 * AMR path, and runs download(), downloaded() and finish(), or finish() alone when no download is
 * needed. Callers that arrive while the entry exists join its waiters. The entry must exist before
 * finish() is called, because finish() finds the waiters through it and does nothing without it.
 * Conversion runs on a background queue, but m_pending is touched again only back on the main
 * queue.
 */
#include "VoiceClipFetcher.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/NRFileManager/AmrRecorderManager.h"
#include "Base/Tools/NRFileManager/AudioTranscoder.h"
#include "Platform/DispatchQueue.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

namespace {

// The narrowband AMR header. A wideband file starts with "#!AMR-WB" and differs at the sixth byte,
// so it does not match.
const QByteArray kAmrMagic("#!AMR\n");

// Compares scheme, host and effective port, not the path. A missing port counts as 443 for https
// and 80 otherwise, so http with no port equals http with port 80, but never https on the same
// host.
bool sameServer(const QUrl& a, const QUrl& b)
{
    const auto port = [](const QUrl& url) {
        return url.port(
            url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

// Where `path` is written before it is complete: a short name beside it, since the final name may
// already be as long as a name can be.
QString partPathOf(const QString& path)
{
    // The hash makes the name 45 characters long whatever the final name is: 40 hex digits and
    // ".part". The same final name gives the same temporary name each time, so a leftover from an
    // interrupted run is found and removed before the next write.
    const QFileInfo info(path);
    const QByteArray digest =
        QCryptographicHash::hash(info.fileName().toUtf8(), QCryptographicHash::Sha1).toHex();
    return info.path() + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".part");
}

bool startsAsAmr(const QString& path)
{
    // A missing, unreadable or too short file gives false as well, since the bytes read then
    // differ from the header. Nothing beyond the header is checked.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(kAmrMagic.size()) == kAmrMagic;
}

// The WAV file beside the AMR one, made under a temporary name.
bool convert(const QString& amrPath, const QString& wavPath)
{
    const QString part = partPathOf(wavPath);
    QFile::remove(part);
    if (AudioTranscoder::amrToWav(amrPath, part) != 1) {
        QFile::remove(part);
        return false;
    }
    // QFile::rename() does not overwrite, so an older WAV file has to go first.
    QFile::remove(wavPath);
    return QFile::rename(part, wavPath);
}

} // namespace

VoiceClipFetcher& VoiceClipFetcher::shared()
{
    static VoiceClipFetcher fetcher;
    return fetcher;
}

VoiceClipFetcher::VoiceClipFetcher() : m_http(HttpClient::create()) {}

VoiceClipFetcher::~VoiceClipFetcher() = default;

// An empty path from here is what fetch() reports as "no account folder".
QString VoiceClipFetcher::amrPathOf(const QString& voiceUrl)
{
    return AppCenter::sharedInstance().VoicefileLocalPath(voiceUrl, QStringLiteral("Voice"));
}

QString VoiceClipFetcher::wavPathOf(const QString& voiceUrl)
{
    return AmrRecorderManager::getWavPathFromAmr(amrPathOf(voiceUrl));
}

// False for an address that does not parse strictly, has no host or has a scheme HttpClient cannot
// fetch, and also while the configured file domain is itself unusable.
bool VoiceClipFetcher::isFromFileServer(const QString& voiceUrl)
{
    const QUrl url(voiceUrl, QUrl::StrictMode);
    const QUrl server(AppCenter::sharedInstance().fileDomain(), QUrl::StrictMode);
    if (!url.isValid() || !HttpClient::isFetchable(url) || url.host().isEmpty())
        return false;
    return server.isValid() && !server.host().isEmpty() && sameServer(url, server);
}

// Answers each waiter through the event loop, so a completion never runs inside the fetch() call
// that caused it. A waiter whose context is already gone is skipped, and one whose context dies
// before the timer fires is dropped by Qt.
void VoiceClipFetcher::deliver(const QList<Waiter>& waiters, const Result& result)
{
    for (const Waiter& waiter : waiters) {
        if (!waiter.context || !waiter.completion)
            continue;
        // One result serves waiters with different wishes, so each gets its own copy. If the AMR
        // file arrived but no WAV could be made, a waiter that wanted only the AMR still succeeds,
        // while one that wanted the WAV gets a failure that keeps the AMR path.
        Result own = result;
        if (!waiter.wantWav)
            own.wavPath.clear();
        else if (result.ok && own.wavPath.isEmpty())
            own = Result{false, result.amrPath, QString(), QStringLiteral("not a voice clip")};
        QTimer::singleShot(0, waiter.context.data(),
                           [completion = waiter.completion, own] { completion(own); });
    }
}

void VoiceClipFetcher::fetch(const QString& voiceUrl, bool wantWav, QObject* context,
                             Completion completion)
{
    const QString amrPath = amrPathOf(voiceUrl);
    const Waiter waiter{wantWav, context, std::move(completion)};
    if (amrPath.isEmpty() || AmrRecorderManager::getWavPathFromAmr(amrPath).isEmpty()) {
        deliver({waiter}, Result{false, QString(), QString(), QStringLiteral("no account folder")});
        return;
    }
    // Checked before the disk, so that a caller arriving during a conversion waits for its end. A
    // caller that wants the WAV may also join a download begun for the AMR alone, because finish()
    // looks at all waiters again.
    if (auto it = m_pending.find(amrPath); it != m_pending.end()) {
        it->waiters.append(waiter);
        return;
    }
    const QString wavPath = AmrRecorderManager::getWavPathFromAmr(amrPath);
    // An existing WAV answers both kinds of caller. When only the AMR is there, wavPath names a
    // file that may not exist, but deliver() clears it for a caller that did not ask for it.
    if (QFileInfo::exists(wavPath) || (!wantWav && startsAsAmr(amrPath))) {
        deliver({waiter}, Result{true, amrPath, wavPath, QString()});
        return;
    }
    Pending& pending = m_pending[amrPath];
    pending.voiceUrl = voiceUrl;
    pending.waiters.append(waiter);
    // Only a caller that wants the WAV gets here with a good AMR file, so finish() goes straight
    // to the conversion.
    if (startsAsAmr(amrPath)) {
        finish(amrPath, QString());
        return;
    }
    if (!isFromFileServer(voiceUrl)) {
        TLOG_WARN(QStringLiteral("voice clip refused: not an address of the file server"));
        finish(amrPath, QStringLiteral("not an address of the file server"));
        return;
    }
    download(amrPath);
}

void VoiceClipFetcher::download(const QString& amrPath)
{
    Pending& pending = m_pending[amrPath];
    Paths::makePrivateFolder(QFileInfo(amrPath).path());
    const QString part = partPathOf(amrPath);
    QFile::remove(part);
    // Created up front so the file has owner-only access before any data arrives. NewOnly fails on
    // an existing file, which is why the leftover is removed first.
    QFile created(part);
    if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        finish(amrPath, QStringLiteral("cannot write the clip"));
        return;
    }
    created.close();
    pending.timer = new QTimer;
    pending.timer->setSingleShot(true);
    // The entry is looked up by path when the timer fires, since a reference into the hash may be
    // stale by then. Cancelling does not remove the entry; that is left to finish().
    QObject::connect(pending.timer, &QTimer::timeout, pending.timer, [this, amrPath] {
        if (auto it = m_pending.find(amrPath); it != m_pending.end())
            m_http->cancel(it->request);
    });
    pending.timer->start(kTimeoutMs);
    pending.request = m_http->download(
        QUrl(pending.voiceUrl, QUrl::StrictMode), part,
        [this, amrPath](qint64 done, qint64 total) {
            // The announced total is checked too, so an oversized clip is stopped before that much
            // has arrived. A clip of exactly kMaxBytes, 10485760 bytes, is still accepted.
            if (done > kMaxBytes || total > kMaxBytes) {
                if (auto it = m_pending.find(amrPath); it != m_pending.end())
                    m_http->cancel(it->request);
            }
        },
        [this, amrPath](const HttpResponse& response) {
            downloaded(amrPath, response.error.isNull() ? QString() : response.error.description);
        });
}

void VoiceClipFetcher::downloaded(const QString& amrPath, const QString& error)
{
    auto it = m_pending.find(amrPath);
    if (it == m_pending.end())
        return;
    if (it->timer) {
        // Deleted later rather than at once, in case the cancel made by the timer's own timeout
        // completes inside it and leads here.
        it->timer->deleteLater();
        it->timer = nullptr;
    }
    const QString part = partPathOf(amrPath);
    if (!error.isEmpty()) {
        QFile::remove(part);
        finish(amrPath, error);
        return;
    }
    // A successful response may still carry something else, such as an HTML page, so the header
    // decides before the file gets its final name.
    if (!startsAsAmr(part)) {
        QFile::remove(part);
        finish(amrPath, QStringLiteral("not a voice clip"));
        return;
    }
    // Whatever stands at the final name failed the header check in fetch(), and rename() would not
    // replace it.
    QFile::remove(amrPath);
    if (!QFile::rename(part, amrPath)) {
        QFile::remove(part);
        finish(amrPath, QStringLiteral("cannot write the clip"));
        return;
    }
    finish(amrPath, QString());
}

// An empty error means that a good AMR file is at amrPath. Each path takes the waiters out and
// erases the entry before delivering, so a later fetch of the clip starts afresh.
void VoiceClipFetcher::finish(const QString& amrPath, const QString& error)
{
    auto it = m_pending.find(amrPath);
    if (it == m_pending.end())
        return;
    if (!error.isEmpty()) {
        const QList<Waiter> waiters = it->waiters;
        m_pending.erase(it);
        TLOG_WARN(QStringLiteral("voice clip not fetched: ") + error);
        deliver(waiters, Result{false, amrPath, QString(), error});
        return;
    }
    bool anyWantsWav = false;
    // Taken over all waiters, because some may have joined after the first one started the fetch.
    for (const Waiter& waiter : it->waiters)
        anyWantsWav = anyWantsWav || waiter.wantWav;
    const QString wavPath = AmrRecorderManager::getWavPathFromAmr(amrPath);
    if (!anyWantsWav || QFileInfo::exists(wavPath)) {
        const QList<Waiter> waiters = it->waiters;
        m_pending.erase(it);
        deliver(waiters,
                Result{true, amrPath, QFileInfo::exists(wavPath) ? wavPath : QString(), QString()});
        return;
    }
    // Decoding takes a moment per minute of clip: off the main thread.
    DispatchQueue::global().async([this, amrPath, wavPath] {
        // The entry stays in m_pending during the conversion, so no second conversion of this clip
        // is started meanwhile.
        const bool made = convert(amrPath, wavPath);
        DispatchQueue::main().async([this, amrPath, wavPath, made] {
            auto done = m_pending.find(amrPath);
            if (done == m_pending.end())
                return;
            // Read only now, to include waiters that joined during the conversion. If it failed,
            // the result is still ok but has no WAV path, and deliver() turns that into an error
            // for those who wanted one.
            const QList<Waiter> waiters = done->waiters;
            m_pending.erase(done);
            deliver(waiters, Result{true, amrPath, made ? wavPath : QString(), QString()});
        });
    });
}
