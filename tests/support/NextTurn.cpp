#include "support/NextTurn.h"

#include <QTest>
#include <QTimer>

void waitForNextTurn() {
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    // QTRY_VERIFY runs the event loop while it polls, so the timer can fire.
    QTRY_VERIFY(ran);
}
