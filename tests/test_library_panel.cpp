/*
 * Drives the library panel against a fake TV and a test model, and checks which rows, overlay,
 * hover, focus and requests come out. The tests on screen build a PanelOnTV, write straight into
 * the model's properties, let posted events run so the panel renders, then look up row widgets and
 * read their inputs. User actions are mostly simulated by emitting a row's own signals. The pure
 * functions for overlay state, move target and row inputs are also called directly, without
 * waiting for a render. Each test makes its own fixture, so no model or panel state passes from
 * one test to the next.
 */
#include "faketv/FakeTV.h"
#include "support/RepaintCounter.h"
#include "support/Screenshots.h"
#include "support/ShownRows.h"
#include "support/TestModel.h"
#include "views/DeleteConfirmation.h"
#include "views/FileGroupRow.h"
#include "views/LibraryList.h"
#include "views/LibraryOverlay.h"
#include "views/LibraryPanel.h"
#include "views/LibraryRowInputs.h"
#include "views/UploadQueueRow.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Delivers the events already posted, which is how a model or search change reaches the widgets.
// It doesn't wait for timers or network traffic, so a test that expects a request at the TV has to
// poll instead.
void settle() {
    QCoreApplication::sendPostedEvents();
}

RemoteFile file(const QString& name, const QString& kind) {
    return {name, kind, 1000, {}};
}

// The id is the video's file name, so the tests find the row of videoGroup("A") as "A.mkv".
// Subtitles are numbered from 0: videoGroup("A", 2) also holds "A.0.srt" and "A.1.srt".
FileGroup videoGroup(const QString& stem, int subtitles = 0) {
    FileGroup group{stem + u".mkv"_s, stem, file(stem + u".mkv"_s, u"VIDEO"_s), {}, {}, {}};
    for (int i = 0; i < subtitles; ++i)
        group.subtitles.append(file(stem + u".%1.srt"_s.arg(i), u"SUBTITLE"_s));
    return group;
}

// A group without a video: its id is the subtitle's own name, extension included, and the tests
// use it for what a row must not offer when there is no video.
FileGroup subtitleGroup(const QString& name) {
    return {name, name, std::nullopt, {}, {file(name, u"SUBTITLE"_s)}, {}};
}

QList<FileGroup> manyGroups(int count) {
    QList<FileGroup> groups;
    // The number is padded with zeros to five digits, so 7000 groups run from "Holiday 00000" to
    // "Holiday 06999" and text order equals number order.
    for (int i = 0; i < count; ++i)
        groups.append(videoGroup(u"Holiday %1"_s.arg(i, 5, 10, QChar(u'0'))));
    return groups;
}

// Each call makes a fresh id, so two items stay distinct even if they are given the same name.
UploadListItem upload(const QString& name, UploadListItemState state) {
    return {QUuid::createUuid(), name, state, 0.25, 1000};
}

// Searches the rows now on screen, not the whole list, so a group that is scrolled away or
// filtered out isn't found. A miss aborts the test program, which lets callers use the result
// without a null check.
FileGroupRow* shownRowOf(LibraryPanel& panel, const QString& groupId) {
    for (FileGroupRow* row : shownGroupRows(panel))
        if (row->inputs().group.id == groupId)
            return row;
    qFatal("no row on screen for %s", qPrintable(groupId));
}

// A paired fake TV selected in a model, with a panel on screen.
struct PanelOnTV {
    // The fake TV listens before the model selects it, and the panel is shown and settled before a
    // test body starts. The fixed size matters to tests that count the row widgets on screen.
    PanelOnTV() {
        QVERIFY(tv.listen());
        t.selectPairedTV(tv);
        panel.resize(900, 600);
        panel.show();
        settle();
    }
    // Replaces the whole list of groups and renders. Properties or a search text set just before
    // the call are delivered by the same settle, so a test can change several things and check one
    // combined result.
    void publish(QList<FileGroup> groups) {
        ModelTestAccess::set(t.model->groupedFiles, std::move(groups));
        settle();
    }

    // The order of these members matters: the panel is built from the model in t, so it has to
    // come after it, and it's destroyed first, while the model and the TV still exist.
    FakeTV tv;
    TestModel t;
    LibraryPanel panel{t.model};
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table, and the
// slot without that ending runs once for each row of it.
class TestLibraryPanel : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other slots, so the temporary settings are in place before any test
    // creates a model. The fixed style keeps row sizes from depending on the platform's own style.
    void initTestCase() {
        useTemporarySettings();
        QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
    }

    // The rows pin down which condition wins when several hold. Queued uploads or rows left by the
    // filter leave no overlay; after that, loading counts while there are no groups yet, and a
    // search text decides between no results and an empty library.
    void overlayState_data() {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("hasGroups");
        QTest::addColumn<bool>("hasFiltered");
        QTest::addColumn<bool>("hasUploads");
        QTest::addColumn<QString>("search");
        QTest::addColumn<LibraryOverlayState>("expected");
        using S = LibraryOverlayState;
        QTest::newRow("first load") << true << false << false << false << u""_s << S::loading;
        QTest::newRow("first load with a search typed")
            << true << false << false << false << u"x"_s << S::loading;
        // Uploads are rows of the list too, so even a first load mustn't cover them.
        QTest::newRow("load with uploads queued")
            << true << false << false << true << u""_s << S::none;
        QTest::newRow("reload of a library with rows")
            << true << true << true << false << u""_s << S::none;
        // With groups already known, a reload doesn't bring back the loading overlay; the search
        // that keeps nothing is reported instead.
        QTest::newRow("reload whose search keeps nothing")
            << true << true << false << false << u"x"_s << S::noResults;
        QTest::newRow("empty library")
            << false << false << false << false << u""_s << S::emptyLibrary;
        // A search made of white space alone counts as no search, so the library is called empty
        // rather than without results.
        QTest::newRow("blank search over an empty library")
            << false << false << false << false << u" \t\n"_s << S::emptyLibrary;
        QTest::newRow("search keeps nothing")
            << false << true << false << false << u" x "_s << S::noResults;
        QTest::newRow("search keeps nothing, uploads queued")
            << false << true << false << true << u"x"_s << S::none;
        QTest::newRow("rows") << false << true << true << false << u""_s << S::none;
    }
    void overlayState() {
        QFETCH(bool, loading);
        QFETCH(bool, hasGroups);
        QFETCH(bool, hasFiltered);
        QFETCH(bool, hasUploads);
        QFETCH(QString, search);
        QFETCH(LibraryOverlayState, expected);
        QCOMPARE(libraryOverlayState({loading, hasGroups, hasFiltered, hasUploads, search}),
                 expected);
    }

    // A move goes to the other storage: from USB, in any letter case, to internal, and from
    // everything else to USB. A missing or unfamiliar location such as "SD" therefore gives "USB".
    void moveTarget_data() {
        QTest::addColumn<std::optional<QString>>("location");
        QTest::addColumn<QString>("target");
        QTest::newRow("none") << std::optional<QString>() << u"USB"_s;
        QTest::newRow("internal") << std::optional<QString>(u"INTERNAL"_s) << u"USB"_s;
        QTest::newRow("usb lower case") << std::optional<QString>(u"usb"_s) << u"INTERNAL"_s;
        QTest::newRow("USB") << std::optional<QString>(u"USB"_s) << u"INTERNAL"_s;
        QTest::newRow("anything else") << std::optional<QString>(u"SD"_s) << u"USB"_s;
    }
    void moveTarget() {
        QFETCH(std::optional<QString>, location);
        QFETCH(QString, target);
        // The leading :: is needed because the plain name would find this test slot, which hides
        // the free function of the same name.
        QCOMPARE(::moveTarget(location), target);
    }

    void rowInputsReadTheModel() {
        PanelOnTV on;
        DwexMacModel& model = *on.t.model;
        // Two listings share the name "A.mkv" but differ in location, which shows which one the
        // lookup by name keeps.
        ModelTestAccess::set(model.videos,
                             {RemoteVideo{u"A.mkv"_s, u"A"_s, 1, 0, u"usb"_s, {}},
                              RemoteVideo{u"A.mkv"_s, u"A"_s, 1, 0, u"INTERNAL"_s, {}},
                              RemoteVideo{u"b.mkv"_s, u"b"_s, 1, 0, std::nullopt, {}}});
        ModelTestAccess::set(model.usbStorage,
                             std::optional(RemoteUsbStorage{u"d"_s, u"Stick"_s, true, 1, 2, 0, 0}));
        ModelTestAccess::set(model.isMovingFile, true);
        // The case differs from the group's "A.mkv" on purpose: the move has to be matched to its
        // row regardless of case.
        ModelTestAccess::set(model.currentMoveFileName, u"a.MKV"_s);
        ModelTestAccess::set(model.moveProgress, 0.426);
        // The context is filled by hand here, so the function can be checked without the panel.
        // Storage, hover and move state are handed in through it, beside the model itself.
        LibraryRowContext context;
        context.storageByVideoName = storageLocationsByName(model.videos());
        context.canMoveToUsb = true;
        context.isMovingFile = true;
        context.currentMoveFileName = model.currentMoveFileName();
        context.moveProgress = 0.426;
        context.hoveredGroupID = u"A.mkv"_s;

        const FileGroupRowInputs a = fileGroupRowInputs(videoGroup(u"A"_s), context, model);
        QCOMPARE(a.storageLocation, std::optional<QString>(u"usb"_s)); // the first listing
        QVERIFY(a.isMoveInProgress);                                   // letter case aside
        QVERIFY(a.isAnyMoveInProgress);
        QVERIFY(a.canMoveToUsb);
        QVERIFY(a.isHovered);
        QCOMPARE(a.moveProgressFraction, 0.426);
        QVERIFY(a.thumbnailURL);
        QVERIFY(!a.downloadProgressForGroup);

        const FileGroupRowInputs b = fileGroupRowInputs(videoGroup(u"B"_s), context, model);
        QCOMPARE(b.storageLocation, std::nullopt); // "b.mkv" is another name
        QVERIFY(!b.isMoveInProgress);
        QVERIFY(!b.isHovered);

        // Without a video there is nothing to make a thumbnail of, and the running move belongs to
        // another group.
        const FileGroupRowInputs lone =
            fileGroupRowInputs(subtitleGroup(u"x.srt"_s), context, model);
        QVERIFY(!lone.thumbnailURL);
        QVERIFY(!lone.isMoveInProgress);
    }

    void downloadProgressOnlyForTheGroupThatDownloads() {
        PanelOnTV on;
        DwexMacModel& model = *on.t.model;
        ModelTestAccess::set(model.isDownloading, true);
        // The file being downloaded is group A's subtitle, not its video. A match on one file of
        // the group is enough to mark the whole group, while B, with "B.0.srt", stays unmarked.
        ModelTestAccess::set(model.currentDownloadFileName, u"A.0.srt"_s);
        ModelTestAccess::set(model.currentDownloadProgress, 0.5);
        // An empty context suffices because the download state is read from the model.
        const LibraryRowContext context;
        const FileGroupRowInputs a = fileGroupRowInputs(videoGroup(u"A"_s, 1), context, model);
        QVERIFY(a.isDownloadInProgressForGroup);
        QCOMPARE(a.downloadProgressForGroup, std::optional(0.5));
        const FileGroupRowInputs b = fileGroupRowInputs(videoGroup(u"B"_s, 1), context, model);
        QVERIFY(!b.isDownloadInProgressForGroup);
        QCOMPARE(b.downloadProgressForGroup, std::nullopt);
    }

    void overlayFollowsTheModel() {
        PanelOnTV on;
        auto* overlay = on.panel.findChild<LibraryOverlay*>();
        ModelTestAccess::set(on.t.model->isLibraryLoadInProgress, true);
        // A search text is set during the load to show that loading wins while no groups are
        // known.
        on.panel.setSearchText(u"x"_s);
        settle();
        QCOMPARE(overlay->state(), LibraryOverlayState::loading);
        QCOMPARE(on.panel.findChild<QLabel*>(u"libraryLoadingText"_s)->text(),
                 u"Loading library from Living Room..."_s);

        ModelTestAccess::set(on.t.model->isLibraryLoadInProgress, false);
        // The text has outer spaces and markup characters. The message must quote it exactly as
        // typed, and the label must be plain text, since a QLabel left to detect the format could
        // show the tags as bold type.
        on.panel.setSearchText(u" <b>Tom & Jerry</b> "_s);
        on.publish({videoGroup(u"Holiday"_s)});
        QCOMPARE(overlay->state(), LibraryOverlayState::noResults);
        auto* noResults = on.panel.findChild<QLabel*>(u"noSearchResultsText"_s);
        QCOMPARE(noResults->text(), u"No files match \" <b>Tom & Jerry</b> \""_s);
        QCOMPARE(noResults->textFormat(), Qt::PlainText);
        QVERIFY(overlay->isVisible());

        // Matches "Holiday" despite the lower case h, so the overlay has to hide and the row has
        // to appear.
        on.panel.setSearchText(u"holi"_s);
        settle();
        QCOMPARE(overlay->state(), LibraryOverlayState::none);
        QVERIFY(!overlay->isVisible());
        QCOMPARE(shownGroupRows(on.panel).size(), 1);
    }

    void uploadsComeFirstAndTheSearchKeepsThem() {
        PanelOnTV on;
        ModelTestAccess::set(on.t.model->uploadListItems,
                             {upload(u"one.mkv"_s, UploadListItemState::uploading),
                              upload(u"two.mkv"_s, UploadListItemState::queued)});
        // This search removes the only group, but the upload rows aren't filtered by it, and their
        // presence also keeps the no-results overlay away.
        on.panel.setSearchText(u"nothing matches"_s);
        on.publish({videoGroup(u"Holiday"_s)});
        QList<UploadQueueRow*> uploads;
        // The visibility check leaves out row widgets that exist but aren't shown.
        for (UploadQueueRow* row : on.panel.findChildren<UploadQueueRow*>())
            if (row->isVisibleTo(&on.panel))
                uploads.append(row);
        QCOMPARE(uploads.size(), 2);
        QVERIFY(shownGroupRows(on.panel).isEmpty());
        QCOMPARE(on.panel.findChild<LibraryOverlay*>()->state(), LibraryOverlayState::none);

        on.panel.setSearchText({});
        settle();
        const QList<FileGroupRow*> groups = shownGroupRows(on.panel);
        QCOMPARE(groups.size(), 1);
        // The upload widgets found before the search was cleared are used again here, so the test
        // relies on them staying in place. Geometry is relative to the parent, so the comparison
        // needs both kinds of row under one parent.
        for (UploadQueueRow* row : uploads)
            QVERIFY(row->geometry().bottom() < groups.first()->geometry().top());
    }

    // Thousands of rows cost widgets for the few on screen, and a row that stays
    // on screen keeps its widget however often the model publishes.
    void widgetsOnlyForRowsOnScreen() {
        PanelOnTV on;
        on.publish(manyGroups(7000));
        auto* list = on.panel.findChild<LibraryList*>();
        QCOMPARE(list->rowCount(), 7000);
        const QList<FileGroupRow*> first = shownGroupRows(on.panel);
        QVERIFY(!first.isEmpty());
        // findChildren also returns hidden widgets, so the limit covers spare rows as well as
        // those on screen.
        QVERIFY(on.panel.findChildren<FileGroupRow*>().size() < 30);
        QCOMPARE(first.first()->inputs().group.id, u"Holiday 00000.mkv"_s);

        // Same ids in the same order, with one subtitle added to the first group. The row must
        // keep its widget, checked by comparing pointers, and still take the new contents.
        QList<FileGroup> changed = manyGroups(7000);
        changed[0].subtitles.append(file(u"Holiday 00000.en.srt"_s, u"SUBTITLE"_s));
        on.publish(changed);
        FileGroupRow* again = shownRowOf(on.panel, u"Holiday 00000.mkv"_s);
        QCOMPARE(again, first.first());
        QCOMPARE(again->inputs().group.subtitles.size(), 1);

        // Jumping to the end moves past thousands of rows at once. The last group must then be
        // fully inside the viewport, and the number of widgets must still be under the limit.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        settle();
        const QList<FileGroupRow*> last = shownGroupRows(on.panel);
        QCOMPARE(last.last()->inputs().group.id, u"Holiday 06999.mkv"_s);
        QVERIFY(on.panel.findChildren<FileGroupRow*>().size() < 30);
        QVERIFY(last.last()->geometry().bottom() <= list->viewport()->height());
    }

    void hoverStaysWithTheRowLastEntered() {
        PanelOnTV on;
        on.publish({videoGroup(u"A"_s), videoGroup(u"B"_s)});
        FileGroupRow* a = shownRowOf(on.panel, u"A.mkv"_s);
        FileGroupRow* b = shownRowOf(on.panel, u"B.mkv"_s);
        // The signals are emitted directly in the order enter A, enter B, leave A. A leave may
        // clear the hover only if that row still holds it; otherwise B would lose its highlight
        // here.
        emit a->hoverChanged(true);
        emit b->hoverChanged(true);
        emit a->hoverChanged(false); // A's late leave leaves B hovered
        settle();
        QVERIFY(!a->inputs().isHovered);
        QVERIFY(b->inputs().isHovered);
        emit b->hoverChanged(false);
        settle();
        QVERIFY(!b->inputs().isHovered);
    }

    // A row that takes over the widget under the pointer is the hovered one,
    // though the pointer never left or entered.
    void theWidgetUnderThePointerHandsOnItsHover() {
        PanelOnTV on;
        on.publish({videoGroup(u"A"_s), videoGroup(u"B"_s)});
        // Narrowing the list to A leaves one row on screen, so the later search for B makes B take
        // over that same widget.
        on.panel.setSearchText(u"A"_s);
        settle();
        FileGroupRow* widget = shownRowOf(on.panel, u"A.mkv"_s);
        // Set by hand because no real pointer is over the widget; this is the attribute that
        // QWidget::underMouse() reads.
        widget->setAttribute(Qt::WA_UnderMouse);
        emit widget->hoverChanged(true);
        settle();

        on.panel.setSearchText(u"B"_s);
        settle();
        settle(); // the hover handed on during that render is rendered next
        QCOMPARE(shownRowOf(on.panel, u"B.mkv"_s), widget);
        QVERIFY(widget->inputs().isHovered);
        // With both rows back, the hover must follow group B and not return to A, the group that
        // was first entered.
        on.panel.setSearchText({});
        settle();
        QVERIFY(!shownRowOf(on.panel, u"A.mkv"_s)->inputs().isHovered);
        QVERIFY(shownRowOf(on.panel, u"B.mkv"_s)->inputs().isHovered);
    }

    // A key pressed after the rows changed under the keyboard focus acts on no
    // other group's button.
    void theFocusOfARowThatTakesAnotherGroupGoesToTheList_data() {
        // Searching for "A" first leaves one widget, which B then takes over. The null string
        // shows both rows, so the search for B puts A's widget away while B has a row of its own.
        QTest::addColumn<QString>("shownFirst");
        QTest::newRow("its widget shows another group") << u"A"_s;
        QTest::newRow("its widget is put away beside another row") << QString();
    }
    void theFocusOfARowThatTakesAnotherGroupGoesToTheList() {
        QFETCH(QString, shownFirst);
        PanelOnTV on;
        // A widget has keyboard focus only while its window is active, so the hasFocus check below
        // depends on this wait.
        QApplication::setActiveWindow(&on.panel);
        QVERIFY(QTest::qWaitForWindowActive(&on.panel));
        on.publish({videoGroup(u"A"_s), videoGroup(u"B"_s)});
        on.panel.setSearchText(shownFirst);
        settle();
        auto* deleteA = shownRowOf(on.panel, u"A.mkv"_s)->findChild<QWidget*>(u"deleteButton"_s);
        deleteA->setFocus(Qt::TabFocusReason);
        QVERIFY(deleteA->hasFocus());

        // Takes group A off the screen while its delete button has the focus. The focus must land
        // on the list itself, not stay on a button that could now act on B.
        on.panel.setSearchText(u"B"_s);
        settle();
        QCOMPARE(QApplication::focusWidget(), on.panel.findChild<LibraryList*>());
    }

    void moveReachesTheTV() {
        PanelOnTV on;
        // The reply is set up before the row asks for the move, so the request finds an answer.
        on.tv.setRoute("POST", u"/api/files/move"_s, FakeReply::json(QJsonObject{{"ok", true}}));
        // The location "usb" is what makes the target internal. The request carries it in lower
        // case, as "internal", although moveTarget returns "INTERNAL".
        ModelTestAccess::set(on.t.model->videos,
                             {RemoteVideo{u"A.mkv"_s, u"A"_s, 1, 0, u"usb"_s, {}}});
        on.publish({videoGroup(u"A"_s)});
        emit shownRowOf(on.panel, u"A.mkv"_s)->moveStorageRequested();
        // The request travels to the fake TV through the event loop, so the test polls until it
        // arrives instead of settling once.
        QTRY_COMPARE(on.tv.requestsTo(u"/api/files/move"_s).size(), 1);
        const QList<RecordedRequest::QueryItem> query =
            on.tv.requestsTo(u"/api/files/move"_s).first().queryItems;
        QVERIFY(query.contains(RecordedRequest::QueryItem(u"name"_s, u"A.mkv"_s)));
        QVERIFY(query.contains(RecordedRequest::QueryItem(u"target"_s, u"internal"_s)));
    }

    void rowRequestsThatWaitForTheirUpload() {
        PanelOnTV on;
        auto* deletes = on.panel.findChild<DeleteConfirmation*>();
        // The queued upload has the name of group A's video, which ties it to that group. An
        // upload that hasn't started yet already counts as in progress.
        ModelTestAccess::set(on.t.model->uploadListItems,
                             {upload(u"A.mkv"_s, UploadListItemState::queued)});
        on.publish({videoGroup(u"A"_s), videoGroup(u"B"_s)});
        FileGroupRow* a = shownRowOf(on.panel, u"A.mkv"_s);
        QVERIFY(a->inputs().isUploadInProgressForGroup);
        // Both requests must be dropped while A waits for its upload: no delete is put up for
        // confirmation and no playback command is sent. B has no upload, so its delete request
        // goes through.
        emit a->deleteRequested();
        emit a->primaryActionRequested();
        QVERIFY(!deletes->pendingDeleteGroup());
        emit shownRowOf(on.panel, u"B.mkv"_s)->deleteRequested();
        QCOMPARE(deletes->pendingDeleteGroup()->id, u"B.mkv"_s);
        settle();
        QVERIFY(on.tv.requestsTo(u"/api/playback/command"_s).isEmpty());
    }

    // For people to look at: the queue, a video being moved, one downloading,
    // one that plays on the TV and a lone subtitle.
    void screenshotOfABusyLibrary() {
        PanelOnTV on;
        DwexMacModel& model = *on.t.model;
        // These names match none of the groups published below, so the queue shows without marking
        // a group as uploading. The long name and the & put elision and text escaping in the
        // picture.
        ModelTestAccess::set(model.uploadListItems,
                             {upload(u"Summer Holiday 2024 - the long version.mkv"_s,
                                     UploadListItemState::uploading),
                              upload(u"Tom & Jerry.srt"_s, UploadListItemState::queued)});
        ModelTestAccess::set(model.videos,
                             {RemoteVideo{u"Beach.mkv"_s, u"Beach"_s, 1, 0, u"USB"_s, {}}});
        ModelTestAccess::set(model.usbStorage,
                             std::optional(RemoteUsbStorage{u"d"_s, u"Stick"_s, true, 1, 2, 0, 0}));
        ModelTestAccess::set(model.isMovingFile, true);
        ModelTestAccess::set(model.currentMoveFileName, u"Beach.mkv"_s);
        ModelTestAccess::set(model.moveProgress, 0.42);
        ModelTestAccess::set(model.isDownloading, true);
        ModelTestAccess::set(model.currentDownloadFileName, u"Mountains.mkv"_s);
        ModelTestAccess::set(model.currentDownloadProgress, 0.57);
        PlaybackResponse playing;
        playing.currentVideoName = u"Concert.mkv"_s;
        playing.isPlaying = true;
        ModelTestAccess::set(model.playback, std::optional(playing));
        // File names assign the states: Beach matches the move, Mountains the download and Concert
        // the playback, while the subtitle group matches none of them. The test itself checks only
        // that the image was saved.
        on.publish({videoGroup(u"Beach"_s, 2), videoGroup(u"Mountains"_s, 1),
                    videoGroup(u"Concert"_s), subtitleGroup(u"<b>Notes</b> & more.srt"_s)});
        on.panel.resize(960, 720);
        // The resize comes after the publish, so the rows need another round of events to be laid
        // out for the new size before the grab.
        settle();
        QVERIFY(saveScreenshot(on.panel.grab().toImage(), u"library_busy"_s));
    }

    void subtitleDialogForAVideoOnly() {
        PanelOnTV on;
        on.publish({videoGroup(u"A"_s), subtitleGroup(u"x.srt"_s)});
        // The group without a video is tried first, while no dialog can exist yet, so finding none
        // proves that its request was ignored.
        emit shownRowOf(on.panel, u"x.srt"_s)->attachSubtitleRequested();
        QVERIFY(!on.panel.findChild<QFileDialog*>(u"subtitleDialog"_s));
        emit shownRowOf(on.panel, u"A.mkv"_s)->attachSubtitleRequested();
        auto* dialog = on.panel.findChild<QFileDialog*>(u"subtitleDialog"_s);
        QVERIFY(dialog && dialog->isVisible());
        // Closing the dialog and delivering the events both happen before the fixture goes out of
        // scope, so the waiting code finishes while the panel and model still exist.
        dialog->reject();
        deliverPostedEvents(); // the wait for the dialog ends a turn later
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLibraryPanel)
#include "test_library_panel.moc"
