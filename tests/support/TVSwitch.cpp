/*
 * Hooks the first TV's request signal and, on the first request to the path, points the model at
 * the second TV, then runs the caller's callback.
 */
#include "support/TVSwitch.h"

#include "support/TestModel.h"

#include <QTest>
#include <utility>

TVSwitch::TVSwitch(TestModel& t, FakeTV& from, const QString& path,
                   std::function<void()> afterSwitch) {
    QVERIFY(to.listen());
    QObject::connect(
        &from, &FakeTV::requestReceived, &to,
        [&t, this, path, afterSwitch = std::move(afterSwitch)](const RecordedRequest& request) {
            // The flag is set only once the path matches, so requests to other paths do not use up
            // the single switch.
            if (request.path != path || std::exchange(switched_, true))
                return;
            t.switchTo(to);
            if (afterSwitch)
                afterSwitch();
        });
}
