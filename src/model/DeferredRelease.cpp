/*
 * Parks shared owners in one static list, which a queued call on the application object empties,
 * or a post routine if that object is destroyed first.
 */
#include "model/DeferredRelease.h"

#include <QCoreApplication>
#include <QList>
#include <utility>

namespace {

QList<std::shared_ptr<void>>& pendingReleases() {
    static QList<std::shared_ptr<void>> pending;
    return pending;
}

bool isFlushedAtExit = false;

// Takes the list first: an owner that goes may release others in turn.
void releasePending() {
    const QList<std::shared_ptr<void>> released = std::exchange(pendingReleases(), {});
}

void releasePendingAtExit() {
    isFlushedAtExit = false;
    releasePending();
}

} // namespace

void releaseLater(std::shared_ptr<void> owner) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // The exit routine clears this flag again, so a later application object gets its own
    // registration.
    if (!std::exchange(isFlushedAtExit, true))
        qAddPostRoutine(releasePendingAtExit);
    pendingReleases().append(std::move(owner));
    QMetaObject::invokeMethod(application, releasePending, Qt::QueuedConnection);
}
