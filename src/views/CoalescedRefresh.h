#pragma once

#include "model/ObservableObject.h"

#include <QObject>
#include <QPointer>
#include <functional>

// How a view follows its model: every change the model announces marks the view
// stale, and the view renders once, at the next turn of the event loop, however
// many properties changed in between. The render therefore sees the stored new
// values, never those of a half-finished update.
//
// Make it a child of the view: it then goes with the view, and a render that was
// due is dropped with it. No render runs once the model is gone either.
class CoalescedRefresh : public QObject {
    Q_OBJECT
public:
    CoalescedRefresh(ObservableObject* model, QObject* view, std::function<void()> render);

    // Asks for a render as if the model had changed, such as for the first drawing
    // or after a change of the view's own state.
    void schedule();

    bool isScheduled() const { return scheduled_; }

private:
    void renderNow();

    QPointer<ObservableObject> model_;
    std::function<void()> render_;
    bool scheduled_ = false;
};
