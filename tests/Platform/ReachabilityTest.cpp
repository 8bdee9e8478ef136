/*
 * Checks how a status is decided, which hosts count as loopback, and how a status reaches
 * subscribers. The first two tests feed tables to static functions, so the machine's network plays
 * no part. The last drives a live object: it sets targets, subscribes, starts monitoring and waits
 * for reports, allowing for whatever network the machine has.
 */
#include "Platform/Reachability.h"

#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

using Backend = Reachability::Backend;
using S = ReachabilityStatus;

TEST(ReachabilityTest, DecidesFromBackendTargetsAndInterfaces)
{
    // The rows fix the precedence. Loopback-only targets win even over Disconnected, while an
    // active interface does not. None and Unknown fall back on loopback or an active interface;
    // with neither they give NotReachable, even when `cellular` is set.
    struct Case
    {
        Backend backend;
        bool cellular;
        bool loopbackOnly;
        bool activeInterface;
        S expected;
    } cases[] = {
        {Backend::Online, false, false, false, S::ViaWiFi},
        {Backend::Online, true, false, false, S::ViaWWAN},
        {Backend::Site, false, false, false, S::ViaWiFi},
        {Backend::Local, false, false, false, S::ViaWiFi},
        {Backend::Disconnected, false, false, true, S::NotReachable},
        {Backend::Disconnected, false, true, false, S::ViaWiFi},
        {Backend::None, false, true, false, S::ViaWiFi},
        {Backend::Unknown, false, true, false, S::ViaWiFi},
        {Backend::None, false, false, true, S::ViaWiFi},
        {Backend::None, false, false, false, S::NotReachable},
        {Backend::Unknown, false, false, true, S::ViaWiFi},
        {Backend::Unknown, true, false, false, S::NotReachable},
    };
    int row = 0;
    for (const Case& c : cases) {
        Reachability::Inputs in;
        in.backend = c.backend;
        in.cellular = c.cellular;
        in.loopbackTargetsOnly = c.loopbackOnly;
        in.activeInterface = c.activeInterface;
        EXPECT_EQ(Reachability::decide(in), c.expected) << "row " << row;
        ++row;
    }
}

TEST(ReachabilityTest, RecognisesLoopbackHosts)
{
    const QStringList loopback = {QStringLiteral("127.0.0.1"),  QStringLiteral("127.0.0.17"),
                                  QStringLiteral("localhost"),  QStringLiteral("LocalHost"),
                                  QStringLiteral("::1"),        QStringLiteral("[::1]"),
                                  QStringLiteral(" 127.1.2.3 ")};
    // Near misses: a name that merely starts with "localhost", the first address past the 127
    // block, and a null string.
    const QStringList remote = {QStringLiteral("10.0.0.1"), QStringLiteral("im.example.com"),
                                QStringLiteral("localhost.example.com"),
                                QStringLiteral("128.0.0.1"), QString()};
    for (const QString& h : loopback)
        EXPECT_TRUE(Reachability::isLoopbackHost(h)) << h.toStdString();
    for (const QString& h : remote)
        EXPECT_FALSE(Reachability::isLoopbackHost(h)) << h.toStdString();
}

TEST(ReachabilityTest, LoopbackServersAreReachableAndReportedOnMain)
{
    Reachability reachability;
    reachability.setTargets({QStringLiteral("127.0.0.31"), QStringLiteral("localhost")});
    // The status already follows the targets before monitoring starts.
    EXPECT_TRUE(reachability.isReachable());

    QList<S> reports;
    QThread* thread = nullptr;
    Disposable d = reachability.statusChanged().subscribe([&](const S& s) {
        reports << s;
        thread = QThread::currentThread();
    });
    reachability.startMonitoring();
    ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }));
    EXPECT_EQ(reports.first(), reachability.status());
    EXPECT_EQ(reports.first(), S::ViaWiFi);
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());

    // Whatever the machine's network, a change of targets that changes the status is reported.
    reachability.setTargets({QStringLiteral("127.0.0.31"), QStringLiteral("im.example.com")});
    // One remote host ends the loopback-only case, so the result now depends on the machine. If it
    // is still ViaWiFi nothing has changed and no second report is awaited; otherwise exactly two
    // are expected.
    const S remote = reachability.status();
    if (remote != S::ViaWiFi) {
        ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
        EXPECT_EQ(reports.last(), remote);
    }
    // The subscriber writes to this test's locals, so it is disposed of before they go out of
    // scope.
    reachability.stopMonitoring();
    d.dispose();
    TestSupport::pumpFor(20);
}

} // namespace
