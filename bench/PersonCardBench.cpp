// The person card: from the request to show a stored person to the card window painted with his
// header, detail row and five membership cards (goal: under 50 ms). Offline, so the figure is
// the stored pass alone.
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
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Paths.h"
#include "UserInfo/Controller/PersonInfoViewController.h"
#include "UserInfo/Controller/UserInfoWindowController.h"
#include "UserInfo/Model/AvatarUpload.h"
#include "UserInfo/View/AvatarCropView.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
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
#include <optional>
#include <string>
#include <vector>

namespace {

const QString kPerson = QStringLiteral("500002");
const QString kMe = QStringLiteral("500001");
const QString kMyPhone = QStringLiteral("13900000001");
const QString kMyPassword = QStringLiteral("bench-pw");

bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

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
    for (int i = 0; i < 5; ++i) {
        auto org = std::make_shared<AppOrganization>();
        org->orgId = QString::number(9100 + i);
        org->orgName = QStringLiteral("组织%1").arg(i);
        org->type = i % 3;
        orgs << org;
        auto member = std::make_shared<OrgMember>();
        member->memberId = QStringLiteral("m%1").arg(i);
        member->orgId = org->orgId;
        member->profileId = kPerson;
        member->remarkName = user->nickName;
        member->officeTEL = QStringLiteral("0755-8888 666%1").arg(i);
        members << member;
        // The signed-in user shares each organisation, so every card shows.
        auto mine = std::make_shared<OrgMember>(*member);
        mine->memberId = QStringLiteral("me%1").arg(i);
        mine->profileId = QStringLiteral("500001");
        members << mine;
        auto place = std::make_shared<OrgMemberDepartment>();
        place->memberDeptId = QStringLiteral("p%1").arg(i);
        place->orgId = org->orgId;
        place->memberId = member->memberId;
        place->profileId = kPerson;
        place->departmentId = org->orgId + QStringLiteral("01");
        place->dutyName = QStringLiteral("工程师");
        place->pathName = QStringLiteral("研发部");
        places << place;
    }
    store.insertOrgUseTransaction(orgs);
    store.insertOrg_memberUseTransaction(members);
    store.insertOrg_member_departmentUseTransaction(places);
}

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
        window.repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        window.close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_StoredPersonToCardPainted)->Unit(benchmark::kMillisecond)->Iterations(100);

// Peak resident memory of this process since the last reset, in MiB.
double peakRssMiB()
{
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
    if (QFileInfo::exists(path))
        return path;
    const bool alpha = format == QLatin1String("png");
    QImage image(4000, 3000, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect inner = alpha ? image.rect().adjusted(300, 200, -300, -200) : image.rect();
    QLinearGradient sky(inner.topLeft(), inner.bottomRight());
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(0.5, QColor(230, 180, 90));
    sky.setColorAt(1, QColor(30, 120, 60));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    painter.drawRoundedRect(inner, 400, 400);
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
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(QRect(0, 1300, 4000, 400), QColor(0, 0, 0, 110));
    }
    painter.end();
    // Grain, as a camera leaves it, in every fourth row so the PNG stays a realistic size.
    for (int y = 0; y < image.height(); y += 4) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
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
        return {};
    }
    return path;
}

QString pictureFor(int kind)
{
    static QString png, jpeg;
    QString& path = kind == 0 ? png : jpeg;
    if (path.isEmpty())
        path = makePicture(kind == 0 ? QStringLiteral("png") : QStringLiteral("jpg"));
    return path;
}

QByteArray lastEncoded;

// What the custom avatar window does between the file chosen and the upload started.
QByteArray prepareAvatar(const QString& path, AvatarCropView& view, QString* error)
{
    const QImage picture = AvatarUpload::loadPicture(path, error);
    if (picture.isNull())
        return {};
    view.setImage(picture);
    view.repaint();
    // The user drags the square a little and makes it smaller.
    const QRect crop = view.cropRect();
    view.setCropRect(
        QRect(crop.left() + 250, crop.top() + 100, crop.width() - 600, crop.height() - 600));
    view.repaint();
    const QByteArray data = AvatarUpload::encode(picture, view.cropRect(),
                                                 AvatarUpload::qualityFor(QFileInfo(path).size()));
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
        view.setImage(QImage());
        if (data.isEmpty()) {
            state.SkipWithError(("the avatar was not encoded: " + error.toStdString()).c_str());
            break;
        }
        lastEncoded = data;
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(ms, 0.50);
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

BenchDevServer* server = nullptr;

void BM_CustomAvatarUploaded(benchmark::State& state)
{
    if (!server) {
        state.SkipWithError("tessel-devserver did not start");
        return;
    }
    if (lastEncoded.isEmpty()) {
        QString error;
        AvatarCropView view;
        lastEncoded = prepareAvatar(pictureFor(0), view, &error);
    }
    std::vector<double> ms;
    QElapsedTimer timer;
    for (auto _ : state) {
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
    BenchHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString account = kMyPhone;
    QDir().mkpath(Paths::appSupport() + QLatin1Char('/') + account + QStringLiteral("/Tessel_DB"));
    auto me = std::make_shared<AppUser>();
    me->account = kMe;
    me->profileId = me->account;
    me->Jid = me->account + QStringLiteral("@q");
    me->PW = kMyPassword;
    AppCenter::sharedInstance().setAppUser(me);
    AppCenter::sharedInstance().setCurrentAccount(account);
    DBserver::sharedInstance().selectDB(account);
    storePerson();
    // The account the avatar is uploaded for, known to the file server.
    QTemporaryDir seedDir;
    const QString seedPath = seedDir.path() + QStringLiteral("/seed.json");
    QFile seed(seedPath);
    if (seed.open(QIODevice::WriteOnly))
        seed.write(QStringLiteral(R"({"accounts":[{"phone":"%1","password":"%2","profileId":"%3",)"
                                  R"("nickName":"压测账号","sex":1,"areaNumber":1}]})")
                       .arg(kMyPhone, kMyPassword, kMe)
                       .toUtf8());
    seed.close();
    BenchDevServer devserver;
    if (devserver.start(seedPath, QStringLiteral("0"), 13)) {
        server = &devserver;
        XMPPManager::sharedInstance().XmppStream()->setFileDomain(devserver.fileDomain());
    } else {
        std::fprintf(stderr, "tessel-devserver did not start\n");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DBserver::sharedInstance().closeDB();
    return 0;
}
