/*
 * Checks that a burst of model changes ends in one render, run later from the event loop and not
 * inside the setter. The tests build a model, a view and a CoalescedRefresh whose callback records
 * what it sees, then change the model and spin the loop. The last two destroy the view or the
 * model while a render is due and expect none.
 */
#include "support/TestModel.h"
#include "views/CoalescedRefresh.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A model of two properties, enough to change several in one turn.
class TwoValues : public ObservableObject {
public:
    Published<int> count{this, 0};
    Published<QString> name{this, {}};
};

// What each render saw.
struct Renders {
    QList<std::pair<int, QString>> seen;
};

// Runs the event loop until no render is due; bounded so that a refresh that
// keeps scheduling itself fails the test instead of hanging it.
void runDueRenders(const CoalescedRefresh& refresh) {
    // With nothing scheduled this processes no events at all, so tests that must catch a surplus
    // render call processEvents() once more afterwards.
    for (int turn = 0; turn < 100 && refresh.isScheduled(); ++turn)
        QCoreApplication::processEvents();
}

} // namespace

class CoalescedRefreshTest : public QObject {
    Q_OBJECT

private slots:
    void severalChangesInOneTurnRenderOnceWithTheNewValues();
    void rendersNothingBeforeTheTurnEnds();
    void aChangeDuringARenderRendersOnceMore();
    void scheduleWithoutAChangeRenders();
    void noRenderOnceTheViewIsGone();
    void noRenderOnceTheModelIsGone();
};

void CoalescedRefreshTest::severalChangesInOneTurnRenderOnceWithTheNewValues() {
    TwoValues model;
    QObject view;
    Renders renders;
    CoalescedRefresh refresh(&model, &view, [&] {
        renders.seen.append({model.count(), model.name()});
    });

    ModelTestAccess::set(model.count, 1);
    ModelTestAccess::set(model.name, u"first"_s);
    ModelTestAccess::set(model.count, 2);
    ModelTestAccess::set(model.name, u"second"_s);
    runDueRenders(refresh);
    QCoreApplication::processEvents();

    // A render per change would leave four entries, and a render with the values of the first
    // change would show 1 instead of 2.
    QCOMPARE(renders.seen, (QList<std::pair<int, QString>>{{2, u"second"_s}}));
}

void CoalescedRefreshTest::rendersNothingBeforeTheTurnEnds() {
    TwoValues model;
    QObject view;
    int renders = 0;
    CoalescedRefresh refresh(&model, &view, [&] { ++renders; });

    ModelTestAccess::set(model.count, 1);
    // The loop has not run yet, so a 1 here would mean that the setter rendered directly.
    QCOMPARE(renders, 0);
    QVERIFY(refresh.isScheduled());
    runDueRenders(refresh);
    QCOMPARE(renders, 1);
}

void CoalescedRefreshTest::aChangeDuringARenderRendersOnceMore() {
    TwoValues model;
    QObject view;
    QList<int> seen;
    CoalescedRefresh refresh(&model, &view, [&] {
        seen.append(model.count());
        // The first render corrects the state it found, as a view may do.
        if (model.count() == 1) {
            // The follow-up render sees only the last value, so 2 never appears in the list. It
            // finds 3, skips this branch and ends the chain.
            ModelTestAccess::set(model.count, 2);
            ModelTestAccess::set(model.count, 3);
        }
    });

    ModelTestAccess::set(model.count, 1);
    runDueRenders(refresh);
    QCoreApplication::processEvents();

    QCOMPARE(seen, (QList<int>{1, 3}));
}

void CoalescedRefreshTest::scheduleWithoutAChangeRenders() {
    TwoValues model;
    QObject view;
    int renders = 0;
    CoalescedRefresh refresh(&model, &view, [&] { ++renders; });

    refresh.schedule();
    refresh.schedule();
    runDueRenders(refresh);
    QCOMPARE(renders, 1);
}

void CoalescedRefreshTest::noRenderOnceTheViewIsGone() {
    TwoValues model;
    auto view = std::make_unique<QObject>();
    int renders = 0;
    new CoalescedRefresh(&model, view.get(), [&] { ++renders; });

    ModelTestAccess::set(model.count, 1);
    // The render for count 1 is still due here. The later change to 2 checks that nothing new
    // reaches the callback either.
    view.reset();
    QCoreApplication::processEvents();
    ModelTestAccess::set(model.count, 2);
    QCoreApplication::processEvents();

    QCOMPARE(renders, 0);
}

void CoalescedRefreshTest::noRenderOnceTheModelIsGone() {
    auto model = std::make_unique<TwoValues>();
    QObject view;
    int renders = 0;
    CoalescedRefresh refresh(model.get(), &view, [&] { ++renders; });

    ModelTestAccess::set(model->count, 1);
    // The refresh outlives its model here and is still asked isScheduled() afterwards.
    model.reset();
    runDueRenders(refresh);

    QCOMPARE(renders, 0);
}

// Supplies the QCoreApplication that processEvents() needs, without a GUI.
QTEST_GUILESS_MAIN(CoalescedRefreshTest)
#include "test_coalesced_refresh.moc"
