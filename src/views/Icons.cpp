#include "views/Icons.h"

#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

// The artwork lives in the views' static library, whose resource registration the linker would
// drop because nothing refers to it; this reference keeps it. It has to be made outside any
// namespace.
static void registerArtwork() {
    Q_INIT_RESOURCE(artwork);
}

namespace icons {

namespace {

const QString kFallbackTheme = QStringLiteral("Adwaita");
// The base theme that every theme inherits from; where no desktop names a theme, Qt names none.
const QString kBaseTheme = QStringLiteral("hicolor");

QString ownArtwork(const char* fileName) {
    static const bool registered = (registerArtwork(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/yoxa/artwork/") + QLatin1StringView(fileName);
}

// Where a symbol's picture comes from: a freedesktop.org icon name, our own artwork, or the
// theme's icon with ours where the theme has none.
struct Source {
    const char* themeName = nullptr;
    const char* ownFile = nullptr;
};

Source themed(const char* name) {
    return {name, nullptr};
}

Source own(const char* fileName) {
    return {nullptr, fileName};
}

Source sourceOf(Symbol symbol) {
    switch (symbol) {
    case Symbol::Refresh:
        return themed("view-refresh");
    case Symbol::Tv:
    case Symbol::TvFill:
        return themed("video-display");
    case Symbol::LockShield:
    case Symbol::LockShieldFill:
        return themed("security-high");
    case Symbol::MagnifyingGlass:
        return themed("edit-find");
    case Symbol::Film:
    case Symbol::FilmFill:
        return themed("video-x-generic");
    case Symbol::CaptionsBubble:
    case Symbol::CaptionsBubbleFill:
        // Adwaita has this one, but it is no standard name, so other themes may lack it.
        return {"media-view-subtitles", "captions.svg"};
    case Symbol::Doc:
        return themed("text-x-generic");
    case Symbol::ArrowDownCircle:
        return themed("document-save");
    case Symbol::ArrowLeftArrowRightCircle:
        return own("move-storage.svg");
    case Symbol::ArrowLeftArrowRightCircleFill:
        return own("move-storage-filled.svg");
    case Symbol::ArrowUpCircleFill:
        return themed("go-up");
    case Symbol::Clock:
        return themed("appointment-soon");
    case Symbol::Waveform:
        return themed("audio-volume-high");
    case Symbol::PauseCircle:
    case Symbol::PauseFill:
        return themed("media-playback-pause");
    case Symbol::PlayFill:
        return themed("media-playback-start");
    case Symbol::StopFill:
        return themed("media-playback-stop");
    // The standard seek icons mean winding on; these buttons jump by ten seconds and say so.
    case Symbol::GoBackward10:
        return own("seek-back-10.svg");
    case Symbol::GoForward10:
        return own("seek-forward-10.svg");
    case Symbol::LaptopComputer:
        return themed("computer");
    case Symbol::SquareAndArrowUp:
    case Symbol::SquareAndArrowUpOnSquare:
        return themed("document-send");
    case Symbol::XMark:
        return themed("window-close");
    case Symbol::ExclamationMarkTriangleFill:
        return themed("dialog-warning");
    case Symbol::ArrowUpForwardApp:
        return own("open-external.svg");
    case Symbol::SpeakerWave:
        return themed("audio-volume-high");
    case Symbol::SpeakerSlash:
        return themed("audio-volume-muted");
    case Symbol::EnterFullScreen:
        return themed("view-fullscreen");
    case Symbol::ExitFullScreen:
        return themed("view-restore");
    }
    Q_UNREACHABLE();
}

// The icon directories of the freedesktop.org search order: ~/.icons, then "icons" in each XDG
// data directory.
QStringList systemIconDirectories() {
    QStringList directories{QDir::homePath() + QStringLiteral("/.icons")};
    directories +=
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                  QStandardPaths::LocateDirectory);
    return directories;
}

QColor faded(QColor colour) {
    colour.setAlphaF(colour.alphaF() * 0.5f);
    return colour;
}

class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QIcon source, QColor colour) : source_(std::move(source)), colour_(colour) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal scale = painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * scale, mode, state));
    }

    // `size` in device pixels; QIcon gives the result its pixel ratio.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The normal pixmap, not the disabled one that the style greys: tinting would undo that.
        QPixmap pixmap = source_.pixmap(size, QIcon::Normal, state);
        if (pixmap.isNull())
            return pixmap;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), mode == QIcon::Disabled ? faded(colour_) : colour_);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return source_.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return source_.availableSizes(mode, state);
    }

    QString iconName() override { return source_.name(); }
    bool isNull() override { return source_.isNull(); }
    QString key() const override { return QStringLiteral("YoxaTinted"); }
    QIconEngine* clone() const override { return new TintedIconEngine(source_, colour_); }

private:
    QIcon source_;
    QColor colour_;
};

} // namespace

void setUpThemes() {
    static bool done = false;
    if (done)
        return;
    done = true;

    QStringList searchPaths = QIcon::themeSearchPaths();
    for (const QString& directory : systemIconDirectories()) {
        if (!searchPaths.contains(directory))
            searchPaths.append(directory);
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setFallbackThemeName(kFallbackTheme);
    // Without a theme name Qt looks nowhere, not even in the fallback theme.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(kBaseTheme);
}

namespace {

QIcon lookedUpSymbol(Symbol symbol) {
    const Source source = sourceOf(symbol);
    const QIcon ours = source.ownFile ? QIcon(ownArtwork(source.ownFile)) : QIcon();
    if (!source.themeName)
        return ours;
    const QString name = QLatin1StringView(source.themeName);
    return QIcon::fromTheme(name + QStringLiteral("-symbolic"), QIcon::fromTheme(name, ours));
}

} // namespace

// Rows ask for their symbols each time they show another group, and looking one
// up in the theme means asking it which sizes it has; what the theme gave is
// kept until the theme changes.
QIcon symbol(Symbol symbol) {
    setUpThemes();
    static QString cachedTheme;
    static QHash<Symbol, QIcon> cached;
    if (QIcon::themeName() != cachedTheme) {
        cachedTheme = QIcon::themeName();
        cached.clear();
    }
    const auto found = cached.constFind(symbol);
    if (found != cached.cend())
        return *found;
    return *cached.insert(symbol, lookedUpSymbol(symbol));
}

QIcon tinted(const QIcon& icon, const QColor& colour) {
    return QIcon(new TintedIconEngine(icon, colour));
}

QColor selectedTvGreen() {
    return QColor(52, 199, 89);
}

QColor pairingBrown() {
    return QColor::fromRgbF(0.55f, 0.20f, 0.05f);
}

QIcon applicationIcon() {
    return QIcon(ownArtwork("application.svg"));
}

QIcon storeBadge() {
    return QIcon(ownArtwork("store-badge.svg"));
}

} // namespace icons
