/*
 * Turns the command line into options and a seed, starts one PlatformServer on a loopback address
 * and runs the event loop. Arguments are checked before the server is built, and the first bad one
 * ends the run with a message on stderr. Once listening succeeds, signal handling is set up and
 * the ready line goes to stdout. A signal reaches the loop through a pipe: the handler writes a
 * byte, and a notifier on the read end makes the application exit.
 */
#include "PlatformServer.h"
#include "Seed.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Also returned when the seed fails to load or listening fails for a reason other than a taken
// port.
constexpr int kExitUsage = 2;
constexpr int kExitPortTaken = 3;

int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where write() is allowed but Qt calls are not.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the server exits cleanly with code 0.
void quitOnSignals(QCoreApplication& app)
{
    // Without a pipe no handler is installed, and both signals keep the action they had.
    if (::pipe(g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app,
                     [] { QCoreApplication::exit(0); });
    // Installed last: by now the pipe is open and watched, so the handler never writes to
    // descriptor -1.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
}

int usage(const QString& message)
{
    std::fprintf(stderr, "tessel-devserver: %s\n", message.toLocal8Bit().constData());
    return kExitUsage;
}

// Accepts 0 to 65535. The range check comes before the narrowing cast, which would turn 70000 into
// 4464.
std::optional<quint16> parsePort(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessel-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local platform server for tests and local runs."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("A loopback address."));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("JSON seed file."),
                                        QStringLiteral("file"));
    const QCommandLineOption udpOption(QStringLiteral("udp-port"),
                                       QStringLiteral("Server-list port."), QStringLiteral("port"),
                                       QStringLiteral("50000"));
    const QCommandLineOption tcpOption(QStringLiteral("tcp-ports"),
                                       QStringLiteral("Login server ports, comma separated."),
                                       QStringLiteral("ports"), QStringLiteral("5222,5223"));
    const QCommandLineOption fileOption(QStringLiteral("file-port"),
                                        QStringLiteral("File server port in the server list."),
                                        QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption controlOption(QStringLiteral("control-port"),
                                           QStringLiteral("Control socket port (0: any free)."),
                                           QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("Event log file."),
                                       QStringLiteral("file"));
    parser.addOptions({seedOption, udpOption, tcpOption, fileOption, controlOption, logOption});
    // parse() reports errors where process() would exit, so bad options end with kExitUsage; help
    // then has to be handled by hand.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    // Comes before the address count, so that help works without an address. showHelp() ends the
    // process.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.positionalArguments().size() != 1)
        return usage(QStringLiteral("give exactly one loopback address"));

    PlatformServer::Options options;
    options.address = QHostAddress(parser.positionalArguments().first());
    if (options.address.isNull() || !options.address.isLoopback())
        return usage(QStringLiteral("not a loopback address: ") +
                     parser.positionalArguments().first());

    const std::optional<quint16> udpPort = parsePort(parser.value(udpOption));
    const std::optional<quint16> filePort = parsePort(parser.value(fileOption));
    const std::optional<quint16> controlPort = parsePort(parser.value(controlOption));
    if (!udpPort || !filePort || !controlPort)
        return usage(QStringLiteral("bad port number"));
    options.udpPort = *udpPort;
    options.filePort = *filePort;
    options.controlPort = *controlPort;
    options.tcpPorts.clear();
    // Empty parts are dropped: "5222,,5223" gives two ports, and "," gives none, which the check
    // after the loop rejects.
    for (const QString& text :
         parser.value(tcpOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::optional<quint16> port = parsePort(text.trimmed());
        if (!port)
            return usage(QStringLiteral("bad TCP port: ") + text);
        options.tcpPorts << *port;
    }
    if (options.tcpPorts.isEmpty())
        return usage(QStringLiteral("give at least one TCP port"));
    options.logPath = parser.value(logOption);

    Seed seed;
    if (parser.isSet(seedOption)) {
        QString error;
        std::optional<Seed> loaded = Seed::load(parser.value(seedOption), &error);
        if (!loaded)
            return usage(error);
        seed = std::move(*loaded);
    }

    PlatformServer server(std::move(options), std::move(seed));
    QString error;
    bool portTaken = false;
    if (!server.listen(&error, &portTaken)) {
        std::fprintf(stderr, "tessel-devserver: %s\n", error.toLocal8Bit().constData());
        return portTaken ? kExitPortTaken : kExitUsage;
    }
    // Set up before the ready line, so a caller waiting for that line can send SIGTERM at once. A
    // signal that arrives before exec() leaves its byte in the pipe, and the notifier fires when
    // the loop starts.
    quitOnSignals(app);
    std::printf("%s\n", server.readyLine().toLocal8Bit().constData());
    // Output to a pipe or file is block buffered; without the flush a waiting parent would not see
    // the line.
    std::fflush(stdout);
    return app.exec();
}
