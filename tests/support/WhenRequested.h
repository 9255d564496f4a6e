#pragma once

#include <QString>
#include <functional>

class FakeTV;

// Runs `react` once, when the fake TV has received the first whole request to `path` and before
// it answers: the moment to act on a request in flight, however loaded the machine is.
void whenRequested(FakeTV& tv, const QString& path, std::function<void()> react);
