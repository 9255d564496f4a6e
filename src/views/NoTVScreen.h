#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

// What the window's detail column shows while no TV is selected: that none is, and how to get
// the TV app onto a TV, by its own app store or by Google Play.
class NoTVScreen : public QWidget {
    Q_OBJECT
public:
    using URLOpener = std::function<void(const QUrl&)>;

    // Where the guide's links lead.
    struct Links {
        // The TV app's page in Google Play, behind the store badge. Invalid: no badge.
        QUrl storePage;
        // The page that lists the TV platforms the TV app installs on. None: no link.
        std::optional<QUrl> supportedPlatformsPage;

        // The addresses the application is built with.
        static Links configured();
    };

    // Opens the links with the desktop's default handler.
    explicit NoTVScreen(QWidget* parent = nullptr);
    NoTVScreen(URLOpener openURL, Links links = Links::configured(), QWidget* parent = nullptr);

private:
    QWidget* makeGuide(const Links& links);
    QWidget* makeSearchOption(const std::optional<QUrl>& supportedPlatformsPage);
    QWidget* makeStoreOption(const QUrl& storePage);

    URLOpener openURL_;
};
