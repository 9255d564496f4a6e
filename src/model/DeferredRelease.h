#pragma once

#include <memory>

// Lets go of `owner` at the next turn of the event loop rather than now, and at
// the latest as the application object goes. A task resumes inside a signal of
// an object that its owner may own (a reply of the model's network session):
// the owner must not be destroyed under that signal.
void releaseLater(std::shared_ptr<void> owner);
