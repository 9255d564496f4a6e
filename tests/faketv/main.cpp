// The fake TV as a program of its own: serves a stateful TV until it is killed.

#include "FakeTV.h"
#include "StatefulTV.h"
#include "TVLibrary.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <cstdio>
#include <optional>

namespace {

struct Options {
    QHostAddress host;
    quint16 port = 0;
    StatefulTV::Config tv;
};

bool isPairingCode(const QString& text) {
    static const QRegularExpression threeDigits(QStringLiteral("^[0-9]{3}$"));
    return threeDigits.match(text).hasMatch();
}

std::optional<Options> parseOptions(const QCoreApplication& app, QString& error) {
    Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A fake TV that pairs by code and serves a library."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on; 0 picks a free one."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("Address to listen on."),
                                        QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("The TV's name."),
                                        QStringLiteral("NAME"), options.tv.name);
    const QCommandLineOption codeOption(
        QStringLiteral("code"), QStringLiteral("The 3-digit pairing code; random when not given."),
        QStringLiteral("NNN"));
    const QCommandLineOption libraryOption(
        QStringLiteral("library"),
        QStringLiteral("A JSON file in the shape of the TV's file listing, to serve in place of "
                       "the demo library."),
        QStringLiteral("FILE"));
    parser.addOptions({portOption, hostOption, nameOption, codeOption, libraryOption});
    parser.process(app);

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
    options.tv.name = parser.value(nameOption);
    if (parser.isSet(codeOption) && !isPairingCode(parser.value(codeOption))) {
        error = QStringLiteral("faketv: --code needs three digits");
        return std::nullopt;
    }
    options.tv.pairingCode = parser.value(codeOption);
    if (parser.isSet(libraryOption)) {
        std::optional<TVLibrary> library = TVLibrary::fromFile(parser.value(libraryOption), error);
        if (!library) {
            error = "faketv: " + error;
            return std::nullopt;
        }
        options.tv.library = *std::move(library);
    }
    return options;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("faketv"));

    QString error;
    std::optional<Options> options = parseOptions(app, error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    FakeTV server;
    const StatefulTV tv(server, std::move(options->tv));
    if (!server.listen(options->host, options->port)) {
        std::fprintf(stderr, "faketv: cannot listen on %s port %u\n",
                     qPrintable(options->host.toString()), unsigned(options->port));
        return 1;
    }
    std::printf("faketv listening on %s\n", qPrintable(server.baseUrl().toString()));
    std::printf("faketv pairing code: %s\n", qPrintable(tv.pairingCode()));
    std::fflush(stdout);
    return app.exec();
}
