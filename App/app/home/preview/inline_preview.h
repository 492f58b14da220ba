#pragma once
// InlinePreview: the host of the native view "inline_preview_view". It asks the platform view
// host for the view when it is first shown (creation arguments: an empty map, laid out left to
// right), fills itself with it and reports the view's id through `onViewCreated` (queued, never
// inline). Destroying the host releases the native view.
// Threads and ownership: main thread; the native view is a child of this widget once made.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelorin::app {

class InlinePreview : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kViewType = "inline_preview_view";

    explicit InlinePreview(std::function<void(int64_t viewId)> onViewCreated, QWidget* parent = nullptr);
    ~InlinePreview() override;

    std::optional<int64_t> viewId() const { return viewId_; }
    QWidget* nativeView() const { return view_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void mountNativeView();

    std::function<void(int64_t)> onViewCreated_;
    std::optional<int64_t> viewId_;
    QPointer<QWidget> view_;
    bool mountRequested_ = false;
};

}  // namespace pelorin::app
