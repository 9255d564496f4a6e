#pragma once

#include <QObject>
#include <utility>

// The one change-announcement channel of a model: every assignment to a
// published property announces the change first, then stores the value. Views
// re-read the properties they show after an announcement (coalescing is theirs).
class ObservableObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void willChange();

protected:
    template <class T> friend class Published;
    void announceWillChange() { emit willChange(); }
};

// A published property: anyone may read it, only its owner assigns it.
template <class T> class Published {
public:
    Published(ObservableObject* owner, T initial) : owner_(owner), value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& operator()() const { return value_; }

private:
    friend class DwexMacModel;
    friend class ModelTestAccess; // tests arrange state that no operation of theirs owns

    // Announces even when the value is equal to the current one: views rely on
    // one announcement per assignment.
    void set(T value) {
        owner_->announceWillChange();
        value_ = std::move(value);
    }

    // For the few places that must not announce an unchanged value.
    void setIfChanged(T value) {
        if (!(value_ == value))
            set(std::move(value));
    }

    ObservableObject* owner_;
    T value_;
};
