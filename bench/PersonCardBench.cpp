// The person card: from the request to show a stored person to the card window painted with his
// header, detail row and five membership cards (goal: under 50 ms). Offline, so the figure is
// the stored pass alone.
//
// The person card with the server answering after 200 ms: signed in to a local tessel-devserver
// that holds the person's profile answer back 200 ms ("iq-delay"), the stored pass painted (goal:
// under 50 ms) and the server pass painted within 20 ms of the answer. The card shows pass 2 on
// purpose only after max(0.5 s, the time the fetch took), so the server pass is timed from the
// answer's arrival at the stream to pass 2 painted, less that wait as the card scheduled it: what
// is left is the card's own work (parsing and storing the answer, the organisations it names, the
// timer's lateness and the paint). The raw figure and the wait are reported beside it.
//
// The custom avatar: a 4000×3000 picture read from a file, shown in the crop view, its square
// moved, cropped, scaled and written as the JPEG-with-alpha container (goal: under 500 ms, the
// process under 200 MiB), for a PNG with transparent parts and for a camera-sized JPEG; then the
// upload of the result to a local tessel-devserver, timed on its own.
#include "BenchDevServer.h"
#include "BenchHome.h"

#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Model/OrgMemberDepartment.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Paths.h"
#include "Platform/XMLElement.h"
#include "UserInfo/Controller/PersonInfoViewController.h"
#include "UserInfo/Controller/UserInfoWindowController.h"
#include "UserInfo/Model/AvatarUpload.h"
#include "UserInfo/View/AvatarCropView.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImageWriter>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// storePerson() and serverSeed() both build on these ids and phones, and main() signs in with
// them. They have to agree, because the store is filled first and the server's answer is later
// matched against the same people.
const QString kPerson = QStringLiteral("500002");
const QString kMe = QStringLiteral("500001");
const QString kMyPhone = QStringLiteral("13900000001");
const QString kMyPassword = QStringLiteral("bench-pw");
const QString kPersonPhone = QStringLiteral("13900000002");

// The benchmark registrations below read this while static objects are built, before main() runs,
// so the variable must be in the environment when the process starts.
bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

// Takes the samples by value, so sorting leaves the caller's list in order. The index is p times
// the count, rounded down and held to the last element: 100 samples give index 50 for p50 and 99
// for p99, and with 20 samples p99 is index 19, the slowest. p = 0 gives the smallest and p = 1
// the largest.
double percentile(std::vector<double> values, double p)
{
    // A benchmark that was skipped before its first sample reports 0 instead of indexing an empty
    // list.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Writes the person straight into the open store, so main() must have selected the database first.
// The values mirror serverSeed(); change both together, or the server pass will alter the card
// instead of confirming it.
void storePerson()
{
    DBserver& store = DBserver::sharedInstance();
    auto user = std::make_shared<AppUser>();
    user->profileId = kPerson;
    user->account = kPerson;
    user->Jid = kPerson + QStringLiteral("@q");
    user->nickName = QStringLiteral("林小雨");
    user->birthday = QStringLiteral("1990-05-07 00:00:00.000");
    user->homeAddress = QStringLiteral("广东@/深圳@/南山@/高新南一道");
    user->homeTown = QStringLiteral("湖南@/长沙@/岳麓");
    user->school = QStringLiteral("湖南大学");
    store.insertUserInfo(user);
    QList<AppOrganizationPtr> orgs;
    QList<OrgMemberPtr> members;
    QList<OrgMemberDepartmentPtr> places;
    // Gives organisations 9100 to 9104 with types 0, 1, 2, 0, 1. Each gets two memberships, the
    // person's and the signed-in user's, but only the person gets a department place.
    for (int i = 0; i < 5; ++i) {
        auto org = std::make_shared<AppOrganization>();
        org->orgId = QString::number(9100 + i);
        org->orgName = QStringLiteral("组织%1").arg(i);
        org->type = i % 3;
        orgs << org;
        auto member = std::make_shared<OrgMember>();
        // The ids the server gives the memberships of its seed (below), so that its answer
        // updates these rather than adding to them.
        member->memberId = QStringLiteral("m%1").arg(2 * i + 2);
        member->orgId = org->orgId;
        member->profileId = kPerson;
        member->remarkName = user->nickName;
        member->officeTEL = QStringLiteral("0755-8888 666%1").arg(i);
        members << member;
        // The signed-in user shares each organisation, so every card shows.
        auto mine = std::make_shared<OrgMember>(*member);
        // Odd ids belong to the signed-in user and even ones to the person: i = 0 gives m1 and m2,
        // i = 4 gives m9 and m10. This follows the order in which serverSeed() lists the members.
        mine->memberId = QStringLiteral("m%1").arg(2 * i + 1);
        // This literal has to stay equal to kMe, or the organisations are no longer shared with
        // the signed-in user.
        mine->profileId = QStringLiteral("500001");
        members << mine;
        auto place = std::make_shared<OrgMemberDepartment>();
        place->memberDeptId = QStringLiteral("p%1").arg(i);
        place->orgId = org->orgId;
        place->memberId = member->memberId;
        place->profileId = kPerson;
        // For the first organisation this is 910001, the id that serverSeed() builds for the same
        // department.
        place->departmentId = org->orgId + QStringLiteral("01");
        place->dutyName = QStringLiteral("工程师");
        place->pathName = QStringLiteral("研发部");
        places << place;
    }
    store.insertOrgUseTransaction(orgs);
    store.insertOrg_memberUseTransaction(members);
    store.insertOrg_member_departmentUseTransaction(places);
}

// The signed-in user and the person, colleagues in five organisations as the store has them.
QByteArray serverSeed()
{
    QJsonArray accounts;
    accounts << QJsonObject{{QStringLiteral("phone"), kMyPhone},
                            {QStringLiteral("password"), kMyPassword},
                            {QStringLiteral("profileId"), kMe},
                            {QStringLiteral("nickName"), QStringLiteral("压测账号")},
                            {QStringLiteral("sex"), 1},
                            {QStringLiteral("areaNumber"), 1}};
    accounts << QJsonObject{
        {QStringLiteral("phone"), kPersonPhone},
        {QStringLiteral("password"), kMyPassword},
        {QStringLiteral("profileId"), kPerson},
        {QStringLiteral("nickName"), QStringLiteral("林小雨")},
        {QStringLiteral("sex"), 2},
        {QStringLiteral("birthday"), QStringLiteral("1990-05-07 00:00:00.000")},
        {QStringLiteral("address"), QStringLiteral("广东@/深圳@/南山@/高新南一道")},
        {QStringLiteral("hometown"), QStringLiteral("湖南@/长沙@/岳麓")},
        {QStringLiteral("school"), QStringLiteral("湖南大学")}};
    QJsonArray organisations;
    for (int i = 0; i < 5; ++i) {
        const QString id = QString::number(9100 + i);
        // Each organisation is a two-level tree: 910000 is the root, with parent 0, and 910001
        // hangs below it. Both members are placed in the lower one.
        const QString root = id + QStringLiteral("00");
        const QString unit = id + QStringLiteral("01");
        QJsonArray members;
        // The order matters: signed-in user first, then the person, organisation by organisation.
        // The membership ids written by storePerson() count on it.
        for (const QString& phone : {kMyPhone, kPersonPhone})
            members << QJsonObject{
                {QStringLiteral("phone"), phone},
                {QStringLiteral("deptId"), unit},
                {QStringLiteral("duty"), QStringLiteral("工程师")},
                {QStringLiteral("telOffice"), QStringLiteral("0755-8888 666%1").arg(i)}};
        organisations << QJsonObject{
            {QStringLiteral("orgId"), id},
            {QStringLiteral("name"), QStringLiteral("组织%1").arg(i)},
            {QStringLiteral("type"), i % 3},
            {QStringLiteral("departments"),
             QJsonArray{QJsonObject{{QStringLiteral("deptId"), root},
                                    {QStringLiteral("parentId"), QStringLiteral("0")},
                                    {QStringLiteral("name"), QStringLiteral("组织%1").arg(i)}},
                        QJsonObject{{QStringLiteral("deptId"), unit},
                                    {QStringLiteral("parentId"), root},
                                    {QStringLiteral("name"), QStringLiteral("研发部")}}}},
            {QStringLiteral("members"), members}};
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("accounts"), accounts},
                                     {QStringLiteral("organisations"), organisations}})
        .toJson();
}

// Opens the card once before timing, which checks that the store really yields five cards and
// keeps the cost of the first opening out of the samples. A card with fewer memberships would
// paint faster and give a flattering figure.
void BM_StoredPersonToCardPainted(benchmark::State& state)
{
    UserInfoWindowController& window = UserInfoWindowController::shareInsdtance();
    window.loadPersonInfoUser(kPerson);
    const qsizetype cards = window.personInfo()->memberCards().size();
    window.close();
    if (cards != 5) {
        state.SkipWithError(("the stored cards were not shown: " + std::to_string(cards)).c_str());
        return;
    }
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        window.loadPersonInfoUser(kPerson);
        // repaint() paints before it returns, whereas update() would only queue the paint and
        // leave it out of the time read on the next line.
        window.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        // Closing the window and handling the events this leaves behind happens after the sample
        // is taken and with the benchmark's clock paused, so each round starts from a closed card
        // at no cost to the figure.
        window.close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
// The fixed count makes p50 and p99 come from 100 samples, where p99 is the slowest one.
BENCHMARK(BM_StoredPersonToCardPainted)->Unit(benchmark::kMillisecond)->Iterations(100);

// Points at the object that lives in main() and does not own it. It stays null when the server
// fails to start, so the benchmarks that need the server test it first.
BenchDevServer* server = nullptr;

// When the answer to the card's profile request reaches the stream, on the stream's own path.
class AnswerWatch : public XMPPStreamDelegate
{
public:
    // One clock, started here and only read afterwards, serves both the arrival stamp and nowMs().
    // That is why openAndWaitForServerPass() can subtract one from the other.
    AnswerWatch() { m_clock.start(); }
    unsigned filters() const override { return WillSendIQ | WillReceiveIQ; }
    XMLElementPtr xmppStreamWillSendIQ(XMPPStream*, const XMLElementPtr& iq) override
    {
        // The operation is named on the first child of the request, so an IQ without children is
        // passed over. The id of the latest matching request replaces the one before.
        const XMLElementPtr operate = iq->children().isEmpty() ? nullptr : iq->children().first();
        if (operate &&
            operate->attribute(QStringLiteral("oper")) == QLatin1String("get-member-profile")) {
            // The watch is registered with a queue of its own, so these callbacks may run on
            // another thread than the one calling reset() and arrivedMs(). The mutex guards the id
            // and the stamp they share.
            std::lock_guard lock(m_mutex);
            m_requestId = iq->attribute(QStringLiteral("id"));
        }
        return iq;
    }
    XMLElementPtr xmppStreamWillReceiveIQ(XMPPStream*, const XMLElementPtr& iq) override
    {
        std::lock_guard lock(m_mutex);
        // The test for an empty id keeps an IQ without an id from matching after reset() has
        // cleared the request. Other traffic on the stream is ignored and, like the requests,
        // handed on unchanged.
        if (!m_requestId.isEmpty() && iq->attribute(QStringLiteral("id")) == m_requestId)
            m_arrivedNs = m_clock.nsecsElapsed();
        return iq;
    }
    // Has to run before the card is opened, or the answer of the round before would pass for this
    // round's. The stamp goes back to -1, since 0 would be a valid time.
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_requestId.clear();
        m_arrivedNs = -1;
    }
    // When the answer came, on the clock of nowMs(), or nullopt.
    std::optional<double> arrivedMs() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivedNs < 0 ? std::nullopt : std::optional<double>(double(m_arrivedNs) / 1e6);
    }
    double nowMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    mutable std::mutex m_mutex;
    QElapsedTimer m_clock;
    QString m_requestId;
    qint64 m_arrivedNs = -1;
};

bool signIn()
{
    NBUserAgent::sharedInstance();
    NBSRVLoadBalancing& srv = XMPPManager::sharedInstance().XmppStream()->srvLoadBalancing();
    // The address and port must be in place before connectWithUserName(), so that the sign-in goes
    // to the local server.
    srv.setServerIPs({server->address()});
    srv.setServerPorts({server->udpPort()});
    // Three states are needed: no answer yet, accepted and refused. The loop below waits only for
    // the first to end.
    std::optional<bool> result;
    XMPPManager::sharedInstance().connectWithUserName(kMyPhone, kMyPassword,
                                                      [&](bool ok, const Error&) { result = ok; });
    // main() never enters app.exec(), so the waits in this program pump events themselves. After
    // 15 seconds without an answer the function returns false, just as for a refusal.
    QDeadlineTimer deadline(15000);
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return result.value_or(false);
}

// Opens the card and waits for its pass 2; the stored pass and the server pass, in ms.
struct Passes
{
    // From just before the load to the end of the first repaint.
    double stored = 0;
    // From the answer's arrival at the stream to the end of the repaint that follows pass 2.
    double raw = 0;
    // The card's own delay before pass 2, as it reports it. The caller subtracts it from raw.
    double wait = 0;
};
std::optional<Passes> openAndWaitForServerPass(UserInfoWindowController& window, AnswerWatch& watch)
{
    PersonInfoViewController& card = *window.personInfo();
    // Clearing the watch first, then loading, ties the arrival time to the request this opening
    // sends.
    watch.reset();
    Passes passes;
    const double start = watch.nowMs();
    window.loadPersonInfoUser(kPerson);
    window.repaint();
    passes.stored = watch.nowMs() - start;
    QDeadlineTimer deadline(10000);
    // Pass 2 comes from a timer in the card, so it can only appear while events are handled. The
    // limit of 10 seconds is far above the held-back answer plus the card's wait, and running into
    // it counts as a failed round.
    while (card.shownPass() != 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (card.shownPass() != 2)
        return std::nullopt;
    // Forces pass 2 onto the window now, so the time taken on the next line includes its painting.
    window.repaint();
    const double painted = watch.nowMs();
    const std::optional<double> arrived = watch.arrivedMs();
    // Without an arrival stamp there is nothing to measure from, so the round fails rather than
    // report a made-up time.
    if (!arrived)
        return std::nullopt;
    passes.raw = painted - *arrived;
    passes.wait = double(card.secondPassDelayMs());
    return passes;
}

void BM_ServerAnswersAfter200ms(benchmark::State& state)
{
    // The steps build on each other: the control connection is needed for the command below, and
    // the sign-in for the card's request to reach the server.
    if (!server || !server->connectControl()) {
        state.SkipWithError("tessel-devserver did not start");
        return;
    }
    if (!signIn()) {
        state.SkipWithError("sign-in failed");
        return;
    }
    if (server->command(QStringLiteral(
            "iq-delay group.q jabber:iq:group get-member-profile 200")) != QLatin1String("OK")) {
        state.SkipWithError("the server does not hold answers back");
        return;
    }
    AnswerWatch watch;
    DispatchQueue arrivals(QStringLiteral("bench.answers"));
    // The stream outlives this function while the watch and its queue are locals, so the delegate
    // must be removed before returning, as is done after the loop.
    XMPPManager::sharedInstance().XmppStream()->addDelegate(&watch, &arrivals);
    UserInfoWindowController& window = UserInfoWindowController::shareInsdtance();
    // Once, so that the server's copy of the person is the stored one from then on.
    const bool warmed = openAndWaitForServerPass(window, watch).has_value();
    window.close();
    QApplication::processEvents();
    std::vector<double> stored, serverPass, raw, wait;
    for (auto _ : state) {
        // The failed warm-up is reported from inside the loop, not by an early return, so that the
        // delegate is still removed and the server's delay still reset below.
        if (!warmed) {
            state.SkipWithError("pass 2 did not come");
            break;
        }
        const std::optional<Passes> passes = openAndWaitForServerPass(window, watch);
        if (!passes) {
            state.SkipWithError("pass 2 or the answer did not come");
            break;
        }
        stored.push_back(passes->stored);
        raw.push_back(passes->raw);
        wait.push_back(passes->wait);
        // With a raw time of 512 ms and a card wait of 500 ms, 12 ms are left as the card's own
        // work, to be held against the goal of 20 ms.
        serverPass.push_back(passes->raw - passes->wait);
        state.PauseTiming();
        window.close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    XMPPManager::sharedInstance().XmppStream()->removeDelegate(&watch);
    // The server keeps running for the upload benchmark, so the delay is set back to 0 here.
    server->command(QStringLiteral("iq-delay group.q jabber:iq:group get-member-profile 0"));
    state.counters["stored_p50_ms"] = percentile(stored, 0.50);
    state.counters["stored_p99_ms"] = percentile(stored, 0.99);
    state.counters["server_pass_p50_ms"] = percentile(serverPass, 0.50);
    state.counters["server_pass_p99_ms"] = percentile(serverPass, 0.99);
    state.counters["raw_p50_ms"] = percentile(raw, 0.50);
    state.counters["wait_p50_ms"] = percentile(wait, 0.50);
    state.counters["cards"] = double(window.personInfo()->memberCards().size());
    std::printf("person card, server answering after 200 ms: stored pass painted in %.1f ms "
                "(p50; goal under 50 ms), server pass painted %.1f ms after the answer beyond the "
                "card's own wait of %.0f ms (p50, %.1f ms p99; goal within 20 ms; raw %.1f ms)\n",
                percentile(stored, 0.50), percentile(serverPass, 0.50), percentile(wait, 0.50),
                percentile(serverPass, 0.99), percentile(raw, 0.50));
    std::fflush(stdout);
}
// A smoke run takes two samples, so its p50 is index 1, the slower of the two.
BENCHMARK(BM_ServerAnswersAfter200ms)->Unit(benchmark::kMillisecond)->Iterations(smoke() ? 2 : 20);

// Peak resident memory of this process since the last reset, in MiB.
double peakRssMiB()
{
    // Reads the high-water mark that Linux keeps for the process, in kB: 204800 kB is 200 MiB.
    // Where the file or the entry is absent the result is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const auto match = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB"))
                           .match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : 0;
}

// Starts a new peak at the current resident size.
void resetPeak()
{
    // Writing 5 to this Linux file sets the high-water mark back to the current resident size. The
    // buffered write goes out when the file object is destroyed at the end of the function. If the
    // file cannot be opened, the old peak simply stays.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// A 4000×3000 picture like a photograph: smooth colour, some grain, and (for the PNG) a
// transparent frame and a half-transparent band, so the alpha plane has work to do.
QString makePicture(const QString& format)
{
    const QString dir = Paths::appSupport() + QStringLiteral("/bench-pictures");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/picture-4000x3000.") + format;
    // A picture left by an earlier call is used again, so after changing the drawing code the old
    // file has to be deleted for the change to show.
    if (QFileInfo::exists(path))
        return path;
    const bool alpha = format == QLatin1String("png");
    QImage image(4000, 3000, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // For the PNG the frame leaves 300 pixels free on the left and right and 200 above and below,
    // so the painted area is 3400×2600.
    const QRect inner = alpha ? image.rect().adjusted(300, 200, -300, -200) : image.rect();
    QLinearGradient sky(inner.topLeft(), inner.bottomRight());
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(0.5, QColor(230, 180, 90));
    sky.setColorAt(1, QColor(30, 120, 60));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    painter.drawRoundedRect(inner, 400, 400);
    // The fixed seed repeats the same sequence of numbers on each run, so file size and encoding
    // work stay comparable between runs.
    QRandomGenerator random(34);
    for (int i = 0; i < 60; ++i) {
        const QPointF centre(random.bounded(4000), random.bounded(3000));
        const double radius = 60 + random.bounded(400);
        QRadialGradient spot(centre, radius);
        spot.setColorAt(0, QColor::fromHsv(random.bounded(360), 160, 230, alpha ? 200 : 255));
        spot.setColorAt(1, QColor(0, 0, 0, 0));
        painter.setBrush(spot);
        painter.drawEllipse(centre, radius, radius);
    }
    if (alpha) {
        // DestinationIn keeps the colours and multiplies the alpha already there by that of the
        // brush. In rows 1300 to 1699 an opaque pixel drops from 255 to 110, and a fully
        // transparent one stays at 0.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(QRect(0, 1300, 4000, 400), QColor(0, 0, 0, 110));
    }
    painter.end();
    // Grain, as a camera leaves it, in every fourth row so the PNG stays a realistic size.
    for (int y = 0; y < image.height(); y += 4) {
        // Reading the row as QRgb works for both formats chosen above, since each stores 32 bits
        // per pixel without premultiplied colour.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            // Gives -8 to 8. The same amount goes to red, green and blue, so the brightness
            // changes and the hue hardly does. The bounds stop a channel from wrapping: 250 + 8 is
            // held at 255.
            const int d = int(random.bounded(17)) - 8;
            line[x] = qRgba(qBound(0, qRed(line[x]) + d, 255), qBound(0, qGreen(line[x]) + d, 255),
                            qBound(0, qBlue(line[x]) + d, 255), qAlpha(line[x]));
        }
    }
    QImageWriter writer(path, format.toLatin1());
    if (!alpha)
        writer.setQuality(92);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                     qPrintable(writer.errorString()));
        // The empty path tells the caller that there is no picture. pictureFor() does not remember
        // it, so its next call tries again.
        return {};
    }
    return path;
}

QString pictureFor(int kind)
{
    // Each picture is made on first use and its path kept for the process. Kind 0 is the PNG, any
    // other value the JPEG.
    static QString png, jpeg;
    QString& path = kind == 0 ? png : jpeg;
    if (path.isEmpty())
        path = makePicture(kind == 0 ? QStringLiteral("png") : QStringLiteral("jpg"));
    return path;
}

// Carries the result of the cropping benchmark to the upload benchmark. With the registration
// order below, the JPEG case runs last, so its avatar is the one uploaded.
QByteArray lastEncoded;

// What the custom avatar window does between the file chosen and the upload started.
QByteArray prepareAvatar(const QString& path, AvatarCropView& view, QString* error)
{
    // An unreadable picture ends here with empty data, and the reason is left in error for the
    // caller to report.
    const QImage picture = AvatarUpload::loadPicture(path, error);
    if (picture.isNull())
        return {};
    view.setImage(picture);
    view.repaint();
    // The user drags the square a little and makes it smaller.
    const QRect crop = view.cropRect();
    // Both sides lose 600, so a square stays square. It also stays inside the old one: 250 in from
    // the left, 350 from the right, 100 from the top and 500 from the bottom.
    view.setCropRect(
        QRect(crop.left() + 250, crop.top() + 100, crop.width() - 600, crop.height() - 600));
    view.repaint();
    // The rectangle is read back from the view, so what gets encoded is what the view holds after
    // the move. The quality is chosen from the size of the source file, not of the crop.
    const QByteArray data = AvatarUpload::encode(picture, view.cropRect(),
                                                 AvatarUpload::qualityFor(QFileInfo(path).size()));
    // The hash is thrown away; it is computed so that its cost is part of the measured time.
    if (!data.isEmpty())
        AvatarUpload::hashCode(data);
    return data;
}

void BM_CustomAvatarCroppedEncoded(benchmark::State& state)
{
    const QString path = pictureFor(int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    state.SetLabel(
        QStringLiteral("%1, %2 KiB")
            .arg(state.range(0) == 0 ? QStringLiteral("PNG with alpha") : QStringLiteral("JPEG"))
            .arg(QFileInfo(path).size() / 1024)
            .toStdString());
    AvatarCropView view;
    view.resize(320, 320);
    view.show();
    QApplication::processEvents();
    std::vector<double> ms;
    double peak = 0;
    double growth = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        QApplication::processEvents();
        // Resetting the peak and reading it at once gives the resident size before the work, the
        // base for the growth figure. Both happen with the clock paused.
        resetPeak();
        const double before = peakRssMiB();
        state.ResumeTiming();
        timer.start();
        QString error;
        const QByteArray data = prepareAvatar(path, view, &error);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        peak = std::max(peak, peakRssMiB());
        growth = std::max(growth, peakRssMiB() - before);
        // Drops the large picture from the view, so that it does not count towards the next
        // round's starting size.
        view.setImage(QImage());
        if (data.isEmpty()) {
            state.SkipWithError(("the avatar was not encoded: " + error.toStdString()).c_str());
            break;
        }
        lastEncoded = data;
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    // The percentile function doubles as minimum and maximum: with 15 samples, p = 0 picks index
    // 0, and p = 1 gives 15, which is held to 14.
    state.counters["min_ms"] = percentile(ms, 0);
    state.counters["max_ms"] = percentile(ms, 1);
    state.counters["peak_rss_mib"] = peak;
    state.counters["growth_mib"] = growth;
    state.counters["encoded_kib"] = double(lastEncoded.size()) / 1024.0;
}
BENCHMARK(BM_CustomAvatarCroppedEncoded)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(smoke() ? 2 : 15);

void BM_CustomAvatarUploaded(benchmark::State& state)
{
    if (!server) {
        state.SkipWithError("tessel-devserver did not start");
        return;
    }
    // When a filter leaves the cropping benchmark out, the avatar is made here from the PNG,
    // outside the timed loop.
    if (lastEncoded.isEmpty()) {
        QString error;
        AvatarCropView view;
        lastEncoded = prepareAvatar(pictureFor(0), view, &error);
    }
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
        // Kept apart from address because the callback may come with no address. That ends the
        // wait at once as a failed upload instead of running to the deadline.
        bool finished = false;
        std::optional<QString> address;
        timer.start();
        AvatarUpload::upload(lastEncoded, QStringLiteral("avatar.png"),
                             [&](std::optional<QString> url) {
                                 address = url;
                                 finished = true;
                             });
        QDeadlineTimer deadline(15000);
        while (!finished && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        // The benchmark library expects manual time in seconds, hence the division. The
        // registration must keep UseManualTime() for this value to be used.
        state.SetIterationTime(elapsed / 1000.0);
        ms.push_back(elapsed);
        if (!address) {
            state.SkipWithError("the upload did not answer with an address");
            break;
        }
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["max_ms"] = percentile(ms, 1);
    state.counters["bytes"] = double(lastEncoded.size());
}
BENCHMARK(BM_CustomAvatarUploaded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(smoke() ? 2 : 20);

} // namespace

int main(int argc, char** argv)
{
    // Declared first, so it is destroyed last, after the application, the server and the seed
    // folder.
    BenchHome home;
    // A platform chosen by the caller is respected. The variable has to be set before QApplication
    // is built, because that is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString account = kMyPhone;
    // The database folder, named after the phone number, is made before selectDB() opens the store
    // for that account, and storePerson() then writes into it.
    QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + account + QStringLiteral("/Tessel_DB"));
    auto me = std::make_shared<AppUser>();
    me->account = kMe;
    me->profileId = me->account;
    me->Jid = me->account + QStringLiteral("@q");
    me->PW = kMyPassword;
    me->accountPhone = kMyPhone;
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setCurrentAccount(account);
    DBserver::sharedInstance().selectDB(account);
    storePerson();
    // The account the avatar is uploaded for and the person of the card, known to the server.
    QTemporaryDir seedDir;
    const QString seedPath = seedDir.path() + QStringLiteral("/seed.json");
    QFile seed(seedPath);
    if (seed.open(QIODevice::WriteOnly))
        seed.write(serverSeed());
    // Closing flushes the seed to disk, which must happen before the server is started with its
    // path.
    seed.close();
    BenchDevServer devserver;
    // A failed start does not end the run: the stored-card and cropping benchmarks need no server,
    // and the other two skip themselves on the null pointer.
    if (devserver.start(seedPath, QStringLiteral("0"), 13)) {
        server = &devserver;
        XMPPManager::sharedInstance().XmppStream()->setFileDomain(devserver.fileDomain());
    } else {
        std::fprintf(stderr, "tessel-devserver did not start\n");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The connection is ended before the store is closed, and both happen while the server object
    // still exists.
    XMPPManager::sharedInstance().disconnect();
    DBserver::sharedInstance().closeDB();
    return 0;
}
