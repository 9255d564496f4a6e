#pragma once

#include "views/TVTileBadge.h"

#include <QLabel>

// A badge drawn as a capsule: its text on one line, semi-bold, in the badge's
// foreground colour on its background. The text is shown literally, since drive
// names come from the TV.
class StorageStatusBadge : public QLabel {
    Q_OBJECT
public:
    enum class Size {
        Regular, // the status bar and the file rows: caption, padding 10 x 5
        Small,   // the chips under a TV tile: caption 2, padding 8 x 4
    };

    explicit StorageStatusBadge(const TVTileBadge& badge, Size size = Size::Regular,
                                QWidget* parent = nullptr);

    // Changes what the badge shows in place, so that a refresh keeps the widget.
    void setBadge(const TVTileBadge& badge);
    const TVTileBadge& badge() const { return badge_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TVTileBadge badge_;
};
