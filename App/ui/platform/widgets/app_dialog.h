#pragma once
// The kit's modal dialog, drawn inside the window over a scrim: a title, a content widget,
// a primary action and an optional secondary one before it. Each action closes the dialog
// with its result (a builder runs at the moment its action is chosen); a click on the
// scrim closes it without a result when the dialog is dismissible. The form follows the
// platform: the default alert dialog here, the Windows-styled content dialog, or the
// macOS-styled alert shell. The completion runs from the event loop, never inline.
//
// Keyboard focus stays inside the open dialog; Escape closes a dismissible one without a
// result, as a click outside does.
//
// Threads and ownership: main thread only. The dialog is a child of the context's window,
// owns the content, and deletes itself once closed.
#include "App/ui/platform/widgets/kit_platform.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace pelorin::ui {

class AppButton;

struct AppDialogOptions {
    bool barrierDismissible = true;
    std::optional<double> maxWidth;         // the macOS-styled form's width; 300 when absent
    std::optional<QString> primaryLabel;    // the localised "OK" when absent
    QVariant primaryResult;
    std::function<QVariant()> primaryBuilder;
    std::optional<QString> secondaryLabel;  // absent: no secondary action
    QVariant secondaryResult;
    std::function<QVariant()> secondaryBuilder;
};

// Typed form of the options for `AppDialog::showFor`.
template <class T>
struct AppDialogRequest {
    bool barrierDismissible = true;
    std::optional<double> maxWidth;
    std::optional<QString> primaryLabel;
    std::optional<T> primaryResult;
    std::function<T()> primaryBuilder;
    std::optional<QString> secondaryLabel;
    std::optional<T> secondaryResult;
    std::function<T()> secondaryBuilder;
};

class AppDialog : public QWidget {
    Q_OBJECT
public:
    using Done = std::function<void(std::optional<QVariant>)>;

    static AppDialog* show(QWidget* context, QWidget* content, const QString& title,
                           AppDialogOptions options, Done done = {});

    template <class T>
    static AppDialog* showFor(QWidget* context, QWidget* content, const QString& title,
                              AppDialogRequest<T> request, std::function<void(std::optional<T>)> done);

    // A yes/no question; closing it without an action gives false.
    static AppDialog* confirm(QWidget* context, const QString& secondaryLabel,
                              const QString& primaryLabel, const QString& message,
                              const QString& title, std::function<void(bool)> done,
                              bool primaryResult = true, bool secondaryResult = false);

    // The text of the default primary label in the language of `context`; the localisation
    // plugs its "OK" in here.
    static void setOkLabelProvider(std::function<QString(const QWidget* context)> provider);
    static QString okLabel(const QWidget* context);

    // The minimum width of an action: its one-line width plus 28, at least 88.
    static int measureActionMinWidth(const QWidget* context, const QString& label);
    static int actionMinWidthFor(double textWidth);

    // The open dialog on top in `window`, or null: key handlers stand aside while one is open.
    static AppDialog* openIn(const QWidget* window);

    ControlForm form() const { return form_; }
    QWidget* card() const { return card_; }
    bool isClosed() const { return closed_; }

    // Closes the dialog with `result` (absent: closed from outside).
    void finish(std::optional<QVariant> result);

    // Ends the focus watch and the host's event filter before the dialog's parts go: a focus
    // change while its children are deleted (its window closing) must not reach a half-gone dialog.
    ~AppDialog() override;

signals:
    void closed(bool hasResult, const QVariant& result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppDialog(QWidget* host, AppDialogOptions options, Done done);
    void build(QWidget* content, const QString& title);
    QWidget* buildStandard(QWidget* content, const QString& title);
    QWidget* buildWindows(QWidget* content, const QString& title);
    QWidget* buildMacos(QWidget* content, const QString& title);
    QScrollArea* wrapContent(QWidget* content);
    void choosePrimary();
    void chooseSecondary();
    void relayout();
    void keepFocusInside(QWidget* focused);

    AppDialogOptions options_;
    Done done_;
    ControlForm form_;
    QWidget* card_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> host_;
    QMetaObject::Connection focusWatch_;
    bool closed_ = false;
};

template <class T>
AppDialog* AppDialog::showFor(QWidget* context, QWidget* content, const QString& title,
                              AppDialogRequest<T> r, std::function<void(std::optional<T>)> done) {
    AppDialogOptions o;
    o.barrierDismissible = r.barrierDismissible;
    o.maxWidth = r.maxWidth;
    o.primaryLabel = r.primaryLabel;
    o.secondaryLabel = r.secondaryLabel;
    auto wrap = [](const std::optional<T>& v) { return v ? QVariant::fromValue(*v) : QVariant(); };
    o.primaryResult = wrap(r.primaryResult);
    o.secondaryResult = wrap(r.secondaryResult);
    if (r.primaryBuilder) o.primaryBuilder = [b = r.primaryBuilder] { return QVariant::fromValue(b()); };
    if (r.secondaryBuilder) o.secondaryBuilder = [b = r.secondaryBuilder] { return QVariant::fromValue(b()); };
    return show(context, content, title, std::move(o), [done = std::move(done)](std::optional<QVariant> v) {
        if (!done) return;
        if (v && v->isValid() && v->canConvert<T>()) done(v->value<T>());
        else done(std::nullopt);
    });
}

}  // namespace pelorin::ui
