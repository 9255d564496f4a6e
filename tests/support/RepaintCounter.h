#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Delivers the posted events, and those that their handling posts, until none is
// left: a render's layout and paint passes have then run.
void deliverPostedEvents();

// Counts the paints and layout passes that a widget or any of its children go
// through while the counter lives.
class RepaintCounter : public QObject {
public:
    explicit RepaintCounter(QWidget* watched);
    ~RepaintCounter() override;

    int paints() const { return paints_; }
    int layoutRequests() const { return layoutRequests_; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QPointer<QWidget> watched_;
    int paints_ = 0;
    int layoutRequests_ = 0;
};
