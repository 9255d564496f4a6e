#pragma once

#include <QColor>
#include <QString>

// One coloured chip: its text, drawn in `foreground` on `background`.
struct TVTileBadge {
    QString text;
    QColor foreground;
    QColor background;

    // The chip colours of storage with free space, and of an unplugged USB drive.
    static inline const QColor kGreenText = QColor::fromRgbF(0.03f, 0.28f, 0.14f);
    static inline const QColor kGreenFill = QColor::fromRgbF(0.7f, 0.95f, 0.8f);
    static inline const QColor kAmberText = QColor::fromRgbF(0.4f, 0.2f, 0.02f);
    static inline const QColor kAmberFill = QColor::fromRgbF(1.0f, 0.86f, 0.63f);

    static TVTileBadge green(const QString& text) { return {text, kGreenText, kGreenFill}; }
    static TVTileBadge amber(const QString& text) { return {text, kAmberText, kAmberFill}; }

    friend bool operator==(const TVTileBadge&, const TVTileBadge&) = default;
};

size_t qHash(const TVTileBadge& badge, size_t seed = 0) noexcept;
