// The fake TV as a program of its own: serves the demo TV until it is killed.

#include "DemoTV.h"
#include "FakeTV.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <cstdio>
#include <optional>

namespace {

struct Options {
    QHostAddress host;
    quint16 port = 0;
};

std::optional<Options> parseOptions(const QCoreApplication& app, QString& error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A fake TV that serves a demo library."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Address to listen on."),
                                        QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    parser.addOptions({portOption, hostOption});
    parser.process(app);

    Options options;
    bool portIsNumber = false;
    const uint port = parser.value(portOption).toUInt(&portIsNumber);
    if (!portIsNumber || port > 65535) {
        error = QStringLiteral("faketv: --port needs a number from 0 to 65535");
        return std::nullopt;
    }
    options.port = static_cast<quint16>(port);
    if (!options.host.setAddress(parser.value(hostOption))) {
        error = QStringLiteral("faketv: --host needs an IP address");
        return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("faketv"));

    QString error;
    const std::optional<Options> options = parseOptions(app, error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    FakeTV server;
    const DemoTV demo(server);
    if (!server.listen(options->host, options->port)) {
        std::fprintf(stderr, "faketv: cannot listen on %s port %u\n",
                     qPrintable(options->host.toString()), unsigned(options->port));
        return 1;
    }
    std::printf("faketv listening on %s\n", qPrintable(server.baseUrl().toString()));
    std::fflush(stdout);
    return app.exec();
}
