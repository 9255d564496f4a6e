/*
 * Records the options, then returns the preset answer without ever suspending.
 */
#include "support/TestSavePanel.h"

QCoro::Task<std::optional<QUrl>> TestSavePanel::chooseDestination(SavePanelOptions options) {
    shown.append(std::move(options));
    co_return answer;
}
