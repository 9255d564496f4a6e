#include "views/CoalescedRefresh.h"

CoalescedRefresh::CoalescedRefresh(ObservableObject* model, QObject* view,
                                   std::function<void()> render)
    : QObject(view), model_(model), render_(std::move(render)) {
    connect(model, &ObservableObject::didChange, this, &CoalescedRefresh::schedule);
}

void CoalescedRefresh::schedule() {
    if (scheduled_)
        return;
    scheduled_ = true;
    // Queued on this object, so that the call is dropped if the view goes first.
    QMetaObject::invokeMethod(this, &CoalescedRefresh::renderNow, Qt::QueuedConnection);
}

void CoalescedRefresh::renderNow() {
    // Cleared first: a change made while rendering asks for one more render.
    scheduled_ = false;
    if (model_)
        render_();
}
