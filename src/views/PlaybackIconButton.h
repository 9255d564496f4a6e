#pragma once

#include <QColor>
#include <QIcon>
#include <QToolButton>
#include <optional>

// The square symbol button of the library rows and the playback dock: a bordered
// 30 x 30 button with a 14 px symbol drawn in its tint. Its label is the tooltip
// and the name that screen readers announce, since the button shows no text.
class PlaybackIconButton : public QToolButton {
    Q_OBJECT
public:
    // Without a tint the symbol takes the palette's button text colour, so that it
    // stays readable in light and dark themes.
    PlaybackIconButton(const QIcon& symbol, const QString& label,
                       std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);

    static constexpr int kSide = 30;
    static constexpr int kSymbolSize = 14;

    void setSymbol(const QIcon& symbol);
    void setTint(std::optional<QColor> tint);
    void setLabel(const QString& label);

    QIcon symbol() const { return symbol_; }
    std::optional<QColor> tint() const { return tint_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateTintedIcon();

    QIcon symbol_;
    std::optional<QColor> tint_;
};
