/*
 * Both parts watch through an event filter on the application, which sees an event before its
 * receiver does, and return false so that delivery goes on. One drains the posted events in passes
 * until a pass delivers nothing; the other tallies paints and layout requests within one widget's
 * tree.
 */
#include "support/RepaintCounter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>

namespace {

// Counts every event that the application delivers.
class DeliveryCounter : public QObject {
public:
    DeliveryCounter() { QCoreApplication::instance()->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

} // namespace

void deliverPostedEvents() {
    DeliveryCounter delivered;
    // Handlers that keep posting would loop forever; after 100 busy passes the test fails instead.
    for (int pass = 0; pass < 100; ++pass) {
        delivered.count = 0;
        QCoreApplication::sendPostedEvents();
        if (delivered.count == 0)
            return;
    }
    QFAIL("the posted events never ran out");
}

RepaintCounter::RepaintCounter(QWidget* watched) : watched_(watched) {
    QCoreApplication::instance()->installEventFilter(this);
}

RepaintCounter::~RepaintCounter() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool RepaintCounter::eventFilter(QObject* object, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(object);
    // isAncestorOf() also holds for the widget itself, but not for a child that is a window of its
    // own.
    if (!widget || !watched_ || !watched_->isAncestorOf(widget))
        return false;
    if (event->type() == QEvent::Paint)
        ++paints_;
    else if (event->type() == QEvent::LayoutRequest)
        ++layoutRequests_;
    return false;
}
