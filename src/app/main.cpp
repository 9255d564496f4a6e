#include "app/MainWindow.h"
#include "platform/SecretServiceCredentialStore.h"
#include "views/ApplicationIdentity.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The local player draws its frames on a context of its own; the video
    // widgets of every window read them from theirs.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Yoxa"));
    QApplication::setApplicationName(QStringLiteral("Vodadereda"));
    QApplication::setApplicationDisplayName(QStringLiteral("Yoxa Vodadereda"));
    applicationIdentity::apply();

    // Every window shares the one credential store of the process.
    const std::shared_ptr<CredentialStore> credentials = makeProcessCredentialStore();
    const std::unique_ptr<MainWindow> window = MainWindow::open(credentials);
    window->show();
    return QApplication::exec();
}
