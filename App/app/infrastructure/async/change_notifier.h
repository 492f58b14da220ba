#pragma once
// Change-notifying controllers: a QObject whose changed() signal is emitted synchronously
// (direct connection on the UI thread) by notifyListeners(). ValueNotifier<T> holds one value
// and notifies only when it changes.
// Threads and ownership: main thread only; plain QObject parenting.
#include <QObject>

namespace pelorin::app {

class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notifyListeners() { emit changed(); }
    // Ends listening: disconnects everyone from this object's signals.
    virtual void dispose() { disconnect(this, nullptr, nullptr, nullptr); }

signals:
    void changed();
};

template <class T>
class ValueNotifier : public ChangeNotifier {
public:
    explicit ValueNotifier(T initial, QObject* parent = nullptr) : ChangeNotifier(parent), value_(std::move(initial)) {}
    const T& value() const { return value_; }
    void setValue(T v) {
        if (v == value_) return;
        value_ = std::move(v);
        notifyListeners();
    }

private:
    T value_;
};

}  // namespace pelorin::app
