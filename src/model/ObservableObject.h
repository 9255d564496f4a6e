#pragma once

#include <QObject>
#include <utility>

// What a change notification names: one published property of a model.
class PublishedProperty {
protected:
    PublishedProperty() = default;
    ~PublishedProperty() = default;
};

// The change-announcement channel of a model. Every assignment to a published
// property announces the change before the value is stored (willChange) and
// names the property once it is stored (didChange). Views re-read what they show
// after didChange; coalescing renders is theirs.
class ObservableObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void willChange();
    // Compare with the address of a published property: `property == &model.files`.
    void didChange(const PublishedProperty* property);

protected:
    template <class T> friend class Published;
    void announceWillChange() { emit willChange(); }
    void announceDidChange(const PublishedProperty* property) { emit didChange(property); }
};

// A published property: anyone may read it, only its owner assigns it.
template <class T> class Published : public PublishedProperty {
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
        owner_->announceDidChange(this);
    }

    // For the places that must not announce an unchanged value. True when it changed.
    bool setIfChanged(T value) {
        if (value_ == value)
            return false;
        set(std::move(value));
        return true;
    }

    ObservableObject* owner_;
    T value_;
};
