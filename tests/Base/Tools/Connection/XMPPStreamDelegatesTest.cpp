// The stream's delegate side over a real socket: will-send and will-receive filters with their
// queues, write receipts, and the automatic delegates of modules.
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/XMPPElementReceipt.h"
#include "Base/Tools/Connection/XMPPModule.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"
#include "Platform/DispatchQueue.h"
#include "Platform/XMLElement.h"
#include "Platform/XMLStreamParser.h"
#include "support/TestSupport.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QStringList>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

using TestSupport::waitUntil;

namespace {

// A loopback address, so the server and the stream meet on this machine. The port is picked in
// SetUp.
const QString Address = QStringLiteral("127.0.0.246");

// Gives the short form the expectations compare, so an iq element with id 1 becomes "iq:1".
QString idOf(const XMLElementPtr& element)
{
    return element->name() + QLatin1Char(':') + element->attribute(QStringLiteral("id"));
}

// What the stream told one delegate, in the order it was told, from the delegate's own queue.
struct Recorder : XMPPStreamDelegate
{
    void xmppStreamDidSendIQ(XMPPStream*, const XMLElementPtr& e) override
    {
        add("sent " + idOf(e));
    }
    void xmppStreamDidSendMessage(XMPPStream*, const XMLElementPtr& e) override
    {
        add("sent " + idOf(e));
    }
    void xmppStreamDidFailToSendIQ(XMPPStream*, const XMLElementPtr& e, const Error&) override
    {
        add("failed " + idOf(e));
    }
    void xmppStreamDidFailToSendMessage(XMPPStream*, const XMLElementPtr& e, const Error&) override
    {
        add("failed " + idOf(e));
    }
    // Returning true tells the stream that this IQ has been handled.
    bool xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr& e) override
    {
        add("got " + idOf(e));
        return true;
    }
    // Appends the marks left by the receive filters. Without a mark the entry still ends in a
    // space.
    void xmppStreamDidReceiveMessage(XMPPStream*, const XMLElementPtr& e) override
    {
        add("got " + idOf(e) + " " + e->attribute(QStringLiteral("seen")));
    }
    void xmppStreamDidReceivePresence(XMPPStream*, const XMLElementPtr& e) override
    {
        add("got " + idOf(e));
    }
    // Told in place of a received stanza that a filter dropped, so a drop shows up as an event at
    // its position.
    void xmppStreamDidFilterStanza(XMPPStream*) override { add(QStringLiteral("filtered")); }

    // Runs on the delegate's queue while the test thread polls through all(), so both take the
    // mutex.
    void add(const QString& event)
    {
        std::lock_guard lock(mutex);
        events.append(event);
    }
    // Hands out a copy made under the lock, so the caller can search it while more events come in.
    QStringList all() const
    {
        std::lock_guard lock(mutex);
        return events;
    }
    mutable std::mutex mutex;
    QStringList events;
};

// Marks what passes its filters and drops what is named "drop".
struct Marker : XMPPStreamDelegate
{
    // The kinds value is a bit mask of the WillSend and WillReceive flags, joined with | when a
    // filter covers several kinds.
    Marker(QString mark, unsigned kinds) : mark(std::move(mark)), kinds(kinds) {}
    unsigned filters() const override { return kinds; }
    // Shared by the four hooks. Null drops the stanza. Otherwise the mark is appended to what
    // earlier filters left, so the order of the letters shows the order of the filters: "a"
    // followed by "b" reads "ab".
    XMLElementPtr pass(const XMLElementPtr& stanza)
    {
        // Matches the start of the id, so "drop1" would be dropped as well.
        if (stanza->attribute(QStringLiteral("id")).startsWith(QLatin1String("drop")))
            return nullptr;
        stanza->setAttribute(QStringLiteral("seen"),
                             stanza->attribute(QStringLiteral("seen")) + mark);
        return stanza;
    }
    XMLElementPtr xmppStreamWillSendIQ(XMPPStream*, const XMLElementPtr& e) override
    {
        return pass(e);
    }
    XMLElementPtr xmppStreamWillSendMessage(XMPPStream*, const XMLElementPtr& e) override
    {
        return pass(e);
    }
    XMLElementPtr xmppStreamWillReceiveMessage(XMPPStream*, const XMLElementPtr& e) override
    {
        return pass(e);
    }
    XMLElementPtr xmppStreamWillReceivePresence(XMPPStream*, const XMLElementPtr& e) override
    {
        return pass(e);
    }
    QString mark;
    unsigned kinds;
};

XMLElementPtr stanza(const char* xml)
{
    return XMLElement::parse(QByteArray(xml));
}

// Whether the receipt's element was written, once the stream has told; nothing when it never does.
std::optional<bool> outcome(const XMPPElementReceiptPtr& receipt)
{
    // Neither true nor false equals nullopt, so a missing or silent receipt fails both kinds of
    // expectation and can't pass for a failed write.
    if (!receipt || !waitUntil([&] { return receipt->isSignalled(); }))
        return std::nullopt;
    // The receipt is already signalled here, so a zero timeout is enough to read its result.
    return receipt->wait(0);
}

// Joins the stream to a local TCP server that plays the peer. What the stream writes comes out of
// m_peer, goes through m_parser and ends up in m_written; what a test writes to m_peer reaches the
// stream as received stanzas. connectPeer has to run before m_peer is used, while delegates may be
// added before or after it.
class StreamDelegatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port. Listening comes first because serverPort() is
        // known only afterwards.
        ASSERT_TRUE(m_server.listen(QHostAddress(Address), 0));
        auto info = std::make_shared<NBServerInfo>();
        info->loginserver.append(NBServerItem{Address, m_server.serverPort()});
        m_stream.setServerInfo(info);
        // The parser is fed only from the test's own thread, so m_written needs no lock, unlike
        // the recorder's events.
        m_parser.onElement = [this](XMLElementPtr e) { m_written.append(e); };
    }
    // A call the stream already posted may still be running on a delegate's queue: each queue
    // finishes it before its delegate goes.
    void TearDown() override
    {
        // Delegates are taken off the stream before the queues are flushed; in the other order a
        // new call could be posted behind the flush.
        for (const Added& added : m_added)
            m_stream.removeDelegate(added.delegate.get());
        for (const Added& added : m_added) {
            // The empty block runs behind everything already queued, so its return means the
            // delegate's calls are over. The main queue is left out because the test itself runs
            // on that thread.
            if (added.queue != &DispatchQueue::main())
                added.queue->sync([] {});
        }
        drain(&m_stream);
    }

    // Made and kept by the fixture, so that it outlives every call the stream posts to it.
    template <class Delegate, class... Args> Delegate& add(DispatchQueue* queue, Args&&... args)
    {
        auto made = std::make_unique<Delegate>(std::forward<Args>(args)...);
        // The reference stays good after the move below and when the vector grows, since only the
        // unique_ptr moves and not the delegate it owns.
        Delegate& delegate = *made;
        m_stream.addDelegate(&delegate, queue);
        m_added.push_back({std::move(made), queue});
        return delegate;
    }

    void connectPeer()
    {
        ASSERT_TRUE(m_stream.connectWithTimeout(30));
        // Both ends have to be ready: nextPendingConnection() returns null while nothing is
        // pending, and the tests send as soon as this method returns.
        ASSERT_TRUE(waitUntil([&] {
            return m_server.hasPendingConnections() &&
                   m_stream.state() == XMPPStream::StateSocketConnected;
        }));
        m_peer.reset(m_server.nextPendingConnection());
        // TCP may deliver a stanza in pieces or several at once, so whatever has arrived goes to
        // the parser, which calls onElement for each element. With the socket as context the
        // connection ends along with it.
        QObject::connect(m_peer.get(), &QTcpSocket::readyRead, m_peer.get(),
                         [this] { m_parser.feed(m_peer->readAll()); });
    }

    // What the peer has read, as "name:id seen".
    QStringList written() const
    {
        // An element that no filter marked keeps the trailing space, as in "message:m ".
        QStringList out;
        for (const XMLElementPtr& e : m_written)
            out.append(idOf(e) + QLatin1Char(' ') + e->attribute(QStringLiteral("seen")));
        return out;
    }

    QTcpServer m_server;
    XMPPStream m_stream;
    // Qt makes the accepted socket a child of the server. Declared after m_server, this pointer
    // deletes the socket first, so the server doesn't delete it a second time.
    std::unique_ptr<QTcpSocket> m_peer;
    XMLStreamParser m_parser;
    QList<XMLElementPtr> m_written;
    struct Added
    {
        std::unique_ptr<XMPPStreamDelegate> delegate;
        // Not owned. The queue must still exist in TearDown, which syncs on it.
        DispatchQueue* queue;
    };
    // Declared before the queues, so that the queues stop before these go.
    std::vector<Added> m_added;
    // Recorder and filters get separate queues, so the order the tests expect has to come from the
    // stream and not from a shared serial queue.
    DispatchQueue m_recorderQueue{QStringLiteral("test.recorder")};
    DispatchQueue m_firstQueue{QStringLiteral("test.first")};
    DispatchQueue m_secondQueue{QStringLiteral("test.second")};
};

} // namespace

// Two filters on different queues form the chain. An IQ counts as sent only after both have
// returned it.
TEST_F(StreamDelegatesTest, WillSendFiltersRunInAddOrderAndMayChangeOrDropAStanza)
{
    Recorder& recorder = add<Recorder>(&m_recorderQueue);
    add<Marker>(&m_firstQueue, QStringLiteral("a"), XMPPStreamDelegate::WillSendIQ);
    add<Marker>(&DispatchQueue::main(), QStringLiteral("b"), XMPPStreamDelegate::WillSendIQ);
    connectPeer();

    m_stream.sendElement(stanza("<iq type='get' id='1'/>"));
    // The first filter answers null, so this IQ ends there while the one sent after it still goes
    // through.
    m_stream.sendElement(stanza("<iq type='get' id='drop'/>"));
    // No delegate filters messages: written as they come, beside the IQs' chain.
    m_stream.sendElement(stanza("<message id='m'/>"));
    m_stream.sendElement(stanza("<iq type='get' id='3'/>"));
    // Of the four elements sent, three arrive: two IQs and the message.
    ASSERT_TRUE(waitUntil([&] { return m_written.size() == 3; }));
    // The message skips the chain and may overtake an IQ, so its position isn't fixed. The IQs are
    // therefore compared in order among themselves, and the message only for being there.
    QStringList iqs = written().filter(QStringLiteral("iq:"));
    EXPECT_EQ(iqs, (QStringList{QStringLiteral("iq:1 ab"), QStringLiteral("iq:3 ab")}));
    EXPECT_TRUE(written().contains(QStringLiteral("message:m ")));
    drain(&m_stream);
    // Two IQs and one message make three reports. They come on the recorder's queue and may lag
    // behind the bytes the peer has read.
    ASSERT_TRUE(waitUntil([&] { return recorder.all().size() == 3; }));
    // The dropped IQ is neither written nor reported.
    const QStringList events = recorder.all();
    EXPECT_FALSE(events.join(u',').contains(QLatin1String("drop")))
        << events.join(u',').toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("sent iq:1")));
    EXPECT_TRUE(events.contains(QStringLiteral("sent iq:3")));
}

// A stanza that needs no filter must not overtake an earlier one still being filtered on another
// queue.
TEST_F(StreamDelegatesTest, WillReceiveFiltersKeepTheOrderStanzasWereRead)
{
    // IQs are left out of the mask, so they reach the recorder without passing this filter.
    add<Marker>(&m_firstQueue, QStringLiteral("c"),
                XMPPStreamDelegate::WillReceiveMessage | XMPPStreamDelegate::WillReceivePresence);
    Recorder& recorder = add<Recorder>(&m_recorderQueue);
    connectPeer();

    // Everything goes out in one write, so later stanzas can already be waiting while the first
    // message is in its filter.
    m_peer->write("<iq type='result' id='r1'/><message id='m1'/><presence id='drop'/>"
                  "<message id='m2'/><iq type='result' id='r2'/><presence id='p'/>");
    // Five stanzas delivered plus one "filtered" for the dropped presence make six events.
    ASSERT_TRUE(waitUntil([&] { return recorder.all().size() == 6; }));
    // r2 needs no filter and still comes after m2. The presence was marked too, but the recorder
    // prints marks for messages only.
    EXPECT_EQ(recorder.all(),
              (QStringList{QStringLiteral("got iq:r1"), QStringLiteral("got message:m1 c"),
                           QStringLiteral("filtered"), QStringLiteral("got message:m2 c"),
                           QStringLiteral("got iq:r2"), QStringLiteral("got presence:p")}));
}

// One receipt variable serves all the stages, and each sendElement call that takes its address
// fills it anew.
TEST_F(StreamDelegatesTest, ReceiptTellsWhetherTheElementWasWritten)
{
    Recorder& recorder = add<Recorder>(&m_recorderQueue);

    // Before a socket stands: the failure report and no receipt.
    XMPPElementReceiptPtr receipt;
    m_stream.sendElement(stanza("<iq type='get' id='early'/>"), &receipt);
    EXPECT_FALSE(receipt);
    ASSERT_TRUE(
        waitUntil([&] { return recorder.all().contains(QStringLiteral("failed iq:early")); }));

    connectPeer();
    m_stream.sendElement(stanza("<iq type='get' id='w'/>"), &receipt);
    EXPECT_EQ(outcome(receipt), true);
    // A true receipt tells only that the stream wrote the element; the peer reads it a little
    // later.
    ASSERT_TRUE(waitUntil([&] { return m_written.size() == 1; }));

    // Dropped by a filter: it fails, and nothing is written.
    add<Marker>(&m_firstQueue, QStringLiteral("d"), XMPPStreamDelegate::WillSendMessage);
    // This filter takes messages only, so the IQ sent further down isn't affected by it.
    m_stream.sendElement(stanza("<message id='drop'/>"), &receipt);
    EXPECT_EQ(outcome(receipt), false);

    // Still in a filter when the connection ends: it fails, with the failure report.
    struct Holder : XMPPStreamDelegate
    {
        // Keeps an IQ inside its filter for as long as the test wants. The test waits on entered
        // and lets the filter go on with release().
        unsigned filters() const override { return WillSendIQ; }
        XMLElementPtr xmppStreamWillSendIQ(XMPPStream*, const XMLElementPtr& e) override
        {
            // A promise can be set only once, so just one IQ may reach this filter in a test.
            entered.set_value();
            released.wait();
            return e;
        }
        // Called by the test and again by the scope guard. The flag lets the first call through,
        // as setting the promise twice would throw. Without any release, TearDown would wait
        // forever on the blocked queue.
        void release()
        {
            if (!releasedOnce.test_and_set())
                opened.set_value();
        }
        std::promise<void> entered, opened;
        // Initialised from opened, so it has to be declared after it.
        std::shared_future<void> released = opened.get_future().share();
        std::atomic_flag releasedOnce;
    };
    // A queue of its own, so that blocking it doesn't hold up the recorder's reports.
    Holder& holder = add<Holder>(&m_secondQueue);
    // Also when the test stops early, so that the queue can finish.
    const auto releaseHolder = qScopeGuard([&holder] { holder.release(); });
    std::future<void> entered = holder.entered.get_future();
    m_stream.sendElement(stanza("<iq type='get' id='held'/>"), &receipt);
    ASSERT_TRUE(receipt);
    // Makes sure the IQ is inside the filter before the disconnect. The zero wait only looks at
    // the future and leaves the waiting to waitUntil.
    ASSERT_TRUE(waitUntil(
        [&] { return entered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    m_stream.disconnect();
    ASSERT_TRUE(waitUntil([&] { return m_stream.state() == XMPPStream::StateDisconnected; }));
    // Released only after the stream is disconnected, so the filter returns the IQ when there is
    // no connection left to write it to.
    holder.release();
    EXPECT_EQ(outcome(receipt), false);
    ASSERT_TRUE(
        waitUntil([&] { return recorder.all().contains(QStringLiteral("failed iq:held")); }));
    // The peer has read all the stream wrote once it sees the connection end.
    ASSERT_TRUE(waitUntil([&] { return m_peer->state() == QAbstractSocket::UnconnectedState; }));
    // Picks up bytes that readyRead hasn't handed over yet, so the list below is complete.
    m_parser.feed(m_peer->readAll());
    // Of all the elements sent in this test only "w" reached the peer; "early", "drop" and "held"
    // did not.
    EXPECT_EQ(written(), QStringList{QStringLiteral("iq:w ")});
}

namespace {

// The interface a test module reports through.
struct Listener : XMPPModuleDelegate
{
    virtual void heard(const QString& module) = 0;
};

class TestModule : public XMPPModule
{
public:
    TestModule(QString name, DispatchQueue* queue) : XMPPModule(queue), name(std::move(name)) {}
    // Tells every Listener registered on this module the module's name, so the collected names
    // show which modules have the delegate.
    void speak()
    {
        // A local copy, so the block holds the name itself and needs nothing from the module when
        // it runs on the delegate's queue.
        const QString who = name;
        invokeModuleDelegates<Listener>([who](Listener* listener) { listener->heard(who); });
    }
    QString name;
};

// Adds no behaviour. It is there to be a different class from TestModule while still being one of
// its kind.
class SubModule : public TestModule
{
public:
    using TestModule::TestModule;
};

struct Collector : Listener
{
    void heard(const QString& module) override
    {
        std::lock_guard lock(mutex);
        modules.append(module);
    }
    // Sorted, so the expectations don't depend on which module answers first, and emptied, so that
    // each round starts from nothing.
    QStringList take()
    {
        std::lock_guard lock(mutex);
        QStringList out = modules;
        out.sort();
        modules.clear();
        return out;
    }
    std::mutex mutex;
    QStringList modules;
};

} // namespace

TEST_F(StreamDelegatesTest, AutomaticDelegatesReachModulesOfTheClassAndLaterOnesOfExactlyIt)
{
    // Queue and collector are declared before the modules, so they are destroyed after them.
    DispatchQueue moduleQueue(QStringLiteral("test.modules"));
    Collector collector;
    // Lets the modules speak and returns the names heard. The count is a minimum, and the main
    // queue is drained after it is reached, so an answer too many also shows in the result.
    const auto ask = [&](std::initializer_list<TestModule*> modules, int answers) {
        for (TestModule* module : modules)
            module->speak();
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard lock(collector.mutex);
            return collector.modules.size() >= answers;
        }));
        drainMainQueue();
        return collector.take();
    };
    // Lists each module as its name followed by the index the stream passes. The cast holds
    // because only TestModules and SubModules are activated here.
    const auto everyModule = [&](const XMPPModuleClass& moduleClass) {
        QStringList seen;
        m_stream.enumerateModulesOfClass(moduleClass, [&](XMPPModule* module, int index, bool*) {
            seen.append(static_cast<TestModule*>(module)->name + QString::number(index));
        });
        return seen;
    };

    SubModule earlySub(QStringLiteral("earlySub"), &moduleQueue);
    earlySub.activate(&m_stream);
    m_stream.autoAddDelegate(&collector, &DispatchQueue::main(), XMPPModuleClass::of<TestModule>());
    TestModule later(QStringLiteral("later"), &moduleQueue);
    SubModule laterSub(QStringLiteral("laterSub"), &moduleQueue);
    later.activate(&m_stream);
    laterSub.activate(&m_stream);
    drain(&m_stream);

    // Registered before, of a subclass: given it; registered after: only the exact class.
    EXPECT_EQ(ask({&earlySub, &later, &laterSub}, 2),
              (QStringList{QStringLiteral("earlySub"), QStringLiteral("later")}));
    // Enumeration takes in subclasses whenever they were registered, unlike the automatic
    // delegate, which laterSub didn't get.
    EXPECT_EQ(everyModule(XMPPModuleClass::of<TestModule>()),
              (QStringList{QStringLiteral("earlySub0"), QStringLiteral("later1"),
                           QStringLiteral("laterSub2")}));
    // The index is the module's place among all registered modules and not a count of matches, so
    // laterSub keeps 2 although it is the second one found.
    EXPECT_EQ(everyModule(XMPPModuleClass::of<SubModule>()),
              (QStringList{QStringLiteral("earlySub0"), QStringLiteral("laterSub2")}));

    // Unregistering takes the recorded delegate back; registering again gives it again.
    later.deactivate();
    EXPECT_EQ(ask({&later}, 0), QStringList());
    later.activate(&m_stream);
    drain(&m_stream);
    EXPECT_EQ(ask({&later}, 1), QStringList{QStringLiteral("later")});

    // Works both ways: modules that already have the delegate lose it, and a module registered
    // later, like "last" below, isn't given it.
    m_stream.removeAutoDelegate(&collector, &DispatchQueue::main(),
                                XMPPModuleClass::of<TestModule>());
    EXPECT_EQ(ask({&earlySub, &later, &laterSub}, 0), QStringList());
    TestModule last(QStringLiteral("last"), &moduleQueue);
    last.activate(&m_stream);
    drain(&m_stream);
    EXPECT_EQ(ask({&last}, 0), QStringList());

    // The modules are locals, so they leave the stream before they go out of scope.
    for (XMPPModule* module :
         std::initializer_list<XMPPModule*>{&earlySub, &later, &laterSub, &last})
        module->deactivate();
    // What the stream already posted to the modules runs before they go.
    moduleQueue.sync([] {});
}
