#pragma once

#include "faketv/FakeTV.h"

#include <QString>
#include <functional>

struct TestModel;

// A second TV that the model switches to, as a click on its tile does, the
// moment the first TV has received its first request to `path`. The model reads
// that request's reply only afterwards, for a TV that is no longer selected.
// `afterSwitch` runs right after the switch: what the new TV's first poll finds.
class TVSwitch {
public:
    TVSwitch(TestModel& t, FakeTV& from, const QString& path,
             std::function<void()> afterSwitch = {});

    FakeTV to;

private:
    bool switched_ = false;
};
