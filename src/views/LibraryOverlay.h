#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QStackedLayout;

// Why the library list is empty, if it is: the first rule that holds decides.
enum class LibraryOverlayState {
    none,
    loading,      // the first load of the TV's library is running
    noResults,    // the search keeps no row
    emptyLibrary, // the TV holds no files
};

struct LibraryOverlayFacts {
    bool isLibraryLoadInProgress = false;
    bool hasGroups = false;         // the whole library, before the search
    bool hasFilteredGroups = false; // what the search keeps
    bool hasUploads = false;
    QString searchText; // as typed
};

LibraryOverlayState libraryOverlayState(const LibraryOverlayFacts& facts);

// The explanation laid over an empty library list. It takes no mouse events, so
// that the list and drops under it work as if it were not there.
class LibraryOverlay : public QWidget {
    Q_OBJECT
public:
    explicit LibraryOverlay(QWidget* parent = nullptr);

    // `tvName` is the selected TV's, for the loading text; `searchText` as typed.
    void render(LibraryOverlayState state, const QString& tvName, const QString& searchText);

    LibraryOverlayState state() const { return state_; }

private:
    QWidget* makeLoadingView();
    QWidget* makeNoResultsView();
    QWidget* makeEmptyLibraryView();

    LibraryOverlayState state_ = LibraryOverlayState::none;
    QStackedLayout* views_ = nullptr;
    QWidget* loadingView_ = nullptr;
    QWidget* noResultsView_ = nullptr;
    QWidget* emptyLibraryView_ = nullptr;
    QLabel* loadingText_ = nullptr;
    QLabel* noResultsText_ = nullptr;
};
