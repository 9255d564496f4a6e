// What a large library costs the window: the time from the model publishing
// the groups to the painted list, from a keystroke in the search field to the
// list painted again, every frame of a scroll through the whole list, and the
// resident memory the list adds.
//
//     bench_library_list [--files N]
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "support/ProcessMemory.h"
#include "support/TestModel.h"
#include "views/LibraryList.h"
#include "views/LibraryPanel.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kWheelStep = 72; // three lines of a mouse wheel notch
constexpr double kFrameBudgetMs = 16;

// Videos with two subtitles each, and a few lone subtitles: about three files
// per row, as TVs hold them.
QList<FileGroup> library(int fileCount) {
    QList<FileGroup> groups;
    for (int files = 0, i = 0; files < fileCount; ++i) {
        const QString stem = QStringLiteral("Holiday Part %1").arg(i);
        if (i % 14 == 13) {
            const RemoteFile subtitle{stem + QStringLiteral(".srt"), QStringLiteral("SUBTITLE"),
                                      40'000, 1'700'000'000'000LL};
            groups.append({subtitle.name, subtitle.name, std::nullopt, 0, {subtitle}, {}});
            files += 1;
            continue;
        }
        FileGroup group{stem + QStringLiteral(".mkv"), stem, std::nullopt, 2, {}, {}};
        group.video = RemoteFile{group.id, QStringLiteral("VIDEO"), 1'000'000'000LL + i,
                                 1'700'000'000'000LL + i};
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("de")})
            group.subtitles.append({stem + QStringLiteral(".") + language + QStringLiteral(".srt"),
                                    QStringLiteral("SUBTITLE"), 40'000, std::nullopt});
        groups.append(group);
        files += 3;
    }
    return groups;
}

// Notes each paint of the widget it filters.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }

    // Runs the event loop until the widget has painted again; the time since
    // `clock` started.
    double untilPainted(const QElapsedTimer& clock) {
        while (!painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        painted = false;
        return double(clock.nsecsElapsed()) / 1e6;
    }

    bool painted = false;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double slowest(const std::vector<double>& values) {
    return *std::max_element(values.begin(), values.end());
}

// A keystroke that leaves the rows on screen as they were paints nothing, so
// this times the keystroke until every event it caused, paints included, has
// been handled.
double flushedMs(const QElapsedTimer& clock) {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

void measureTyping(QLineEdit& search) {
    std::vector<double> keystrokes;
    for (const QChar key : QStringLiteral("part 12")) {
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(&search, key.toLatin1());
        keystrokes.push_back(flushedMs(clock));
    }
    std::printf("keystroke to painted list (typing \"part 12\"): median %.2f ms, slowest %.2f ms (",
                median(keystrokes), slowest(keystrokes));
    for (const double ms : keystrokes)
        std::printf(" %.1f", ms);
    std::printf(" )\n");
    QElapsedTimer clock;
    clock.start();
    search.clear();
    std::printf("clearing the search to painted list: %.2f ms\n", flushedMs(clock));
}

void measureScroll(LibraryList& list) {
    QScrollBar* bar = list.verticalScrollBar();
    std::vector<double> frames;
    for (int value = 0; value <= bar->maximum(); value += kWheelStep) {
        QElapsedTimer clock;
        clock.start();
        bar->setValue(value);
        // The frame: the rows that came into view bound, the strip they
        // uncovered painted, and whatever else the step caused, such as the
        // thumbnails they start.
        QCoreApplication::processEvents();
        frames.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const auto overBudget =
        std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > kFrameBudgetMs; });
    std::printf("scroll through %d px in %zu frames: median %.3f ms, slowest %.3f ms, %td over "
                "%.0f ms\n",
                bar->maximum(), frames.size(), median(frames), slowest(frames), overBudget,
                kFrameBudgetMs);
}

void measure(int fileCount) {
    TestModel t;
    ModelTestAccess::set(
        t.model->selectedDevice,
        std::optional(TVEndpoint{QStringLiteral("Living Room"), QStringLiteral("127.0.0.1"), 9}));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* search = new QLineEdit;
    auto* panel = new LibraryPanel(t.model);
    QObject::connect(search, &QLineEdit::textChanged, panel, &LibraryPanel::setSearchText);
    layout->addWidget(search);
    layout->addWidget(panel);
    window.resize(900, 760);
    auto* list = panel->findChild<LibraryList*>();
    PaintWatch watch;
    list->viewport()->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    window.show();
    watch.untilPainted(clock);

    const QList<FileGroup> groups = library(fileCount);
    const qint64 residentBefore = residentKiB();
    clock.start();
    ModelTestAccess::set(t.model->groupedFiles, groups);
    const double publishMs = watch.untilPainted(clock);
    std::printf("%d files, %d rows: published to painted list in %.1f ms\n", fileCount,
                int(groups.size()), publishMs);
    measureTyping(*search);
    measureScroll(*list);
    std::printf("resident memory the list added: %.1f MiB\n",
                double(residentKiB() - residentBefore) / 1024.0);
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("What a large library costs the window."));
    parser.addHelpOption();
    const QCommandLineOption filesOption(QStringLiteral("files"),
                                         QStringLiteral("Library size in files (20000)."),
                                         QStringLiteral("N"), QStringLiteral("20000"));
    parser.addOption(filesOption);
    parser.process(app);
    useTemporarySettings();
    measure(parser.value(filesOption).toInt());
    return 0;
}
