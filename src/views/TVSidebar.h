#pragma once

#include "model/DwexMacModel.h"

#include <QHash>
#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QVBoxLayout;
class TVTile;

// The window's left column: the TVs that discovery found, one tile each, and the
// button that searches again. A click on a tile makes its TV the selected one.
// Its width is the window's to set; the tiles take whatever width it has.
class TVSidebar : public QWidget {
    Q_OBJECT
public:
    explicit TVSidebar(std::shared_ptr<DwexMacModel> model, QWidget* parent = nullptr);

private:
    void render();
    TVTile* makeTile(const TVEndpoint& device);
    // Puts the tiles in the list's order, where it has changed.
    void arrangeTiles(const QStringList& order);

    std::shared_ptr<DwexMacModel> model_;
    QLabel* countLine_;
    QVBoxLayout* tileLayout_;
    // By device key, so that a tile lives as long as its TV is listed.
    QHash<QString, TVTile*> tiles_;
    QStringList shownOrder_;
};
