#pragma once

// Returns once the event loop has come round to a zero-time timer started now:
// views have rendered what the model changed, and what the model put off to
// the next turn (the start of its tasks) has run.
void waitForNextTurn();
