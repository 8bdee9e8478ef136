/*
 * Holds back message sends and uploads in lists until the test answers them, so a view model can
 * be examined at any point in between. SetUp hooks the fixture into the shared NBSessionMgr and
 * NBChatUploading, through which models reach it, and TearDown unhooks it before the store closes.
 * A test takes an entry from `sent` or from the uploader's lists and completes it through its
 * handle or `done`, using `echo` or `answer` for the server's reply. Work the models have queued
 * moves on when the test pumps the event loop, with `drain` or `settle`.
 */
#pragma once

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatUploading.h"
#include "Message/Main/ViewModel/NBChatViewBaseModel.h"
#include "Platform/NotificationCenter.h"
#include "support/TestSupport.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <vector>

// An upload that the test finishes by hand.
class FakeUploader : public NBChatUploading
{
public:
    struct Image
    {
        QString url;
        QByteArray data;
        ImageDone done;
    };
    struct File
    {
        std::shared_ptr<NBChatFileMsg> message;
        Progress progress;
        FileDone done;
    };

    // Keeps the request and returns without calling `done`, so the upload stays under way until
    // the test calls it.
    void uploadImage(const QString& url, const QByteArray& data, const std::shared_ptr<AppMessage>&,
                     ImageDone done) override
    {
        images.push_back({url, data, std::move(done)});
    }
    void uploadFile(const std::shared_ptr<NBChatFileMsg>& message, Progress progress,
                    FileDone done) override
    {
        files.push_back({message, std::move(progress), std::move(done)});
    }

    void uploadAudio(const QString& url, const QString& filePath,
                     const std::shared_ptr<AppMessage>&, ImageDone done) override
    {
        // For audio the `data` field holds the file's path in UTF-8, not the file's bytes.
        audio.push_back({url, filePath.toUtf8(), std::move(done)});
    }

    // Builds the file server's reply body, a JSON object whose single key `url` tells where the
    // upload is stored.
    static QByteArray answer(const QString& url)
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("url"), url}}).toJson();
    }

    // A callback that starts another upload appends to these vectors, which can move their
    // entries, so don't hold a reference to an entry across a call to its `done`.
    std::vector<Image> images;
    std::vector<File> files;
    std::vector<Image> audio;
};

// A signed-in user "me@q" with a store, a conversation list whose sends the test answers, and
// an uploader the test drives.
class ViewModelTest : public StoreTest
{
protected:
    struct Sent
    {
        AppMessagePtr message;
        NBSessionMgr::SendHandle handle;
    };

    void SetUp() override
    {
        StoreTest::SetUp();
        // Set before the "LogIn" notification, so a message sent in response to it would already
        // land in `sent`.
        NBSessionMgr::defaultMgr().setMessageSender(
            [this](const AppMessagePtr& m, NBSessionMgr::SendHandle handle) {
                sent.push_back({m, std::move(handle)});
            });
        NotificationCenter::defaultCenter().post(QStringLiteral("LogIn"));
        NBChatUploading::setShared(&uploader);
    }
    void TearDown() override
    {
        // The shared uploader and the sender both point into this fixture, so they are cleared
        // while it still exists.
        NBChatUploading::setShared(nullptr);
        NBSessionMgr::defaultMgr().setMessageSender({});
        for (quint64 token : std::as_const(m_observers))
            NotificationCenter::defaultCenter().removeObserver(token);
        StoreTest::TearDown();
    }

    static AppUserPtr peer(const QString& jid, int infoType = 0)
    {
        auto user = std::make_shared<AppUser>();
        user->Jid = jid;
        user->account = jid.section(QLatin1Char('@'), 0, 0);
        user->infoType = infoType;
        return user;
    }

    // Counts from a fixed base in UTC, so dates don't depend on when or where the test runs;
    // at(600) is ten minutes after at(0).
    static QDateTime at(qint64 seconds)
    {
        return QDateTime::fromSecsSinceEpoch(1700000000 + seconds, Qt::UTC);
    }

    // A received text from `from` to me with the server's id and date.
    static AppMessagePtr received(const QString& from, qint64 id, qint64 seconds,
                                  const QString& text = QStringLiteral("hi"))
    {
        auto message =
            std::static_pointer_cast<NBMessageMixMsg>(AppMessage::appMsgWithType(AppMessage::Mix));
        message->appendText(text);
        message->fromUser = from;
        message->toUser = QStringLiteral("me@q");
        message->msgType = QStringLiteral("chat");
        message->msgId = id;
        message->localMsgId = id;
        // Sender and id together make the uuid: id 3 from "bob@q" gives "uuid-bob@q-3". Using the
        // same pair twice makes a duplicate.
        message->msgUuid = QStringLiteral("uuid-%1-%2").arg(from).arg(id);
        message->msgDate = at(seconds);
        message->sndState = AppMessage::Sent;
        return message;
    }

    // The server's echo of a sent message.
    static AppMessagePtr echo(const AppMessagePtr& message, qint64 id, qint64 seconds)
    {
        // Works on a copy, so the model's own record stays as it was until the model handles the
        // reply.
        AppMessagePtr reply = message->copy();
        reply->msgId = id;
        // Carries the id the message had on sending, by which the reply can be matched: a message
        // with id 5 echoed as 40 has `msgId` 40 and `localMsgId` 5.
        reply->localMsgId = message->msgId.load();
        reply->msgDate = at(seconds);
        reply->sndState = AppMessage::Sent;
        return reply;
    }

    static void drain() { TestSupport::pumpFor(0); }

    // Waits until the model's queued work and page loads are done.
    static bool settle(const NBChatViewBaseModel& model)
    {
        // False means a page was still loading when the wait gave up. The short pump afterwards
        // runs either way, for work queued by the load's end.
        const bool done = TestSupport::waitUntil([&] { return !model.isLoadingPage(); });
        TestSupport::pumpFor(10);
        return done;
    }

    QVariantMap row(const QString& uuid)
    {
        const QList<QVariantMap> rows =
            sql(QStringLiteral("SELECT * FROM msg_center WHERE _msgUuid = ?"), {uuid});
        // A missing row and a duplicated one both give an empty map.
        return rows.size() == 1 ? rows.first() : QVariantMap();
    }

    void observe(const QString& name, QList<AppMessagePtr>* into)
    {
        // `into` has to live until TearDown removes the observer. A notification whose object is
        // not a message appends a null pointer.
        m_observers.append(
            NotificationCenter::defaultCenter().addObserver(name, [into](const Notification& n) {
                into->append(n.object.value<AppMessagePtr>());
            }));
    }

    std::vector<Sent> sent;
    FakeUploader uploader;
    QList<quint64> m_observers;
};
