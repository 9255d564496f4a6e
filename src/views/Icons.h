#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>

// The pictures of the window. A symbol comes from the user's icon theme by its freedesktop.org
// name, else from Adwaita (installed with the application), else from our own artwork for the
// few that have no standard name; the application's icon and the store badge are our own.
namespace icons {
Q_NAMESPACE

// What each symbol depicts, named after the glyph it stands for.
enum class Symbol {
    Refresh,
    Tv,
    TvFill,
    LockShield,
    LockShieldFill,
    MagnifyingGlass,
    Film,
    FilmFill,
    CaptionsBubble,
    CaptionsBubbleFill,
    Doc,
    ArrowDownCircle,
    ArrowLeftArrowRightCircle,
    ArrowLeftArrowRightCircleFill,
    ArrowUpCircleFill,
    Clock,
    Waveform,
    PauseCircle,
    PauseFill,
    PlayFill,
    StopFill,
    GoBackward10,
    GoForward10,
    LaptopComputer,
    SquareAndArrowUp,
    SquareAndArrowUpOnSquare,
    XMark,
    ExclamationMarkTriangleFill,
    ArrowUpForwardApp,
    SpeakerWave,
    SpeakerSlash,
    EnterFullScreen,
    ExitFullScreen,
};
Q_ENUM_NS(Symbol)

// Lets Qt find the installed themes, which it leaves out where no desktop tells it about them
// (the offscreen and minimal platforms search only ":/icons" and name no theme), and makes
// Adwaita the last resort. Needs the QGuiApplication; runs once, however often it is called.
// symbol() calls it itself.
void setUpThemes();

// The symbol, preferring the theme's symbolic (one-colour) variant, which tints cleanly.
QIcon symbol(Symbol symbol);

// The icon drawn as its shape alone, filled with `colour` at every size; faded when disabled.
QIcon tinted(const QIcon& icon, const QColor& colour);

// The colour of the selected TV's "tv.fill".
QColor selectedTvGreen();
// The colour of the pairing lock and the text beside it.
QColor pairingBrown();

// The application's own mark: the window icon and the picture of the install guide.
QIcon applicationIcon();
// The badge of the store button, drawn at 240 by 92.
QIcon storeBadge();

} // namespace icons
