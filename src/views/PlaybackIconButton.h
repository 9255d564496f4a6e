#pragma once

#include <QIcon>
#include <QToolButton>

// The square symbol button of the library rows and the playback dock: a bordered
// 30 x 30 button with a 14 px symbol. Its label is the tooltip and the name that
// screen readers announce, since the button shows no text. The symbol is drawn
// as given: pass it tinted (icons::tinted) in the colour the button should have.
class PlaybackIconButton : public QToolButton {
    Q_OBJECT
public:
    PlaybackIconButton(const QIcon& symbol, const QString& label, QWidget* parent = nullptr);

    static constexpr int kSide = 30;
    static constexpr int kSymbolSize = 14;

    void setSymbol(const QIcon& symbol) { setIcon(symbol); }
    void setLabel(const QString& label);
};
