/*
 * Asks for confirmation before an unexported recording closes and hands the answer to a coroutine.
 * The message and the check box row form the content of an app dialog, and one heap flag, shared
 * by the row and the dialog's secondary button, carries the tick between them. That button packs
 * the flag into a number, the dialog's callback unpacks it into a result and resolves a promise,
 * and the awaiting function turns that into a plain yes or no.
 */
#include "App/app/home/preview/close_unexported_recording_dialog.h"

#include "App/app/shell/platform_app.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "App/ui/platform/widgets/platform_checkbox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <memory>

namespace pelorin::app {

namespace {

// The "Do not show again" row: a tap anywhere on it toggles the flag.
class DoNotShowAgainRow : public QWidget {
public:
    DoNotShowAgainRow(const QString& label, std::shared_ptr<bool> flag, QWidget* parent)
        : QWidget(parent), flag_(std::move(flag)) {
        setObjectName("close_recording_do_not_show_again");
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        // Both ways of ticking end in set(): the box through this callback, the rest of the row
        // through mouseReleaseEvent(), so flag and box stay equal. An absent value counts as
        // unticked.
        box_ = new ui::PlatformCheckbox(false, [this](std::optional<bool> v) { set(v.value_or(false)); }, this);
        box_->setObjectName("close_recording_do_not_show_again_checkbox");
        box_->setAccessibleName(label);
        row->addWidget(box_);
        row->addSpacing(8);
        auto* text = new QLabel(label, this);
        row->addWidget(text);
        row->addStretch();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must still lie inside the row, so a press that is dragged off before letting
        // go changes nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) set(!*flag_);
    }

private:
    void set(bool value) {
        *flag_ = value;
        box_->setValue(value);
    }
    std::shared_ptr<bool> flag_;
    ui::PlatformCheckbox* box_;
};

}  // namespace

Task<std::optional<CloseUnexportedRecordingDialogResult>> CloseUnexportedRecordingDialog::show(QWidget* screen) {
    const auto& l10n = PlatformApp::l10nOf(screen);
    auto flag = std::make_shared<bool>(false);
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* message = new QLabel(l10n.text("preview.closeMessage"), content);
    message->setWordWrap(true);
    message->setObjectName("close_recording_message");
    column->addWidget(message);
    column->addSpacing(16);
    column->addWidget(new DoNotShowAgainRow(l10n.text("preview.doNotShowAgain"), flag, content));

    ui::AppDialogOptions options;
    options.barrierDismissible = false;
    options.primaryLabel = l10n.text("common.cancel");
    options.secondaryLabel = l10n.text("common.close");
    // Reads the flag when called, not now, so it sees the last tick; its own reference keeps the
    // flag alive without the row.
    options.secondaryBuilder = [flag] { return QVariant(*flag ? 2 : 1); };

    Promise<std::optional<CloseUnexportedRecordingDialogResult>> answer;
    ui::AppDialog::show(screen, content, l10n.text("preview.closeTitle"), std::move(options),
                        [answer](std::optional<QVariant> result) {
                            // "Cancel" carries an empty result; "Close" 1, or 2 with the box ticked.
                            if (!result || !result->isValid()) return answer.resolve(std::nullopt);
                            answer.resolve(CloseUnexportedRecordingDialogResult{true, result->toInt() == 2});
                        });
    return answer.task();  // the dialog holds the only Promise: its end frees what waits
}

Task<bool> confirmCloseUnexportedRecordingIfNeeded(QWidget* screen, std::function<Task<void>()> onDoNotShowAgain,
                                                    bool hasExported, bool warnEnabled) {
    if (!warnEnabled || hasExported) co_return true;
    const auto result = co_await CloseUnexportedRecordingDialog::show(screen);
    if (!result || !result->confirmed) co_return false;
    // Awaited before the answer, so the caller hears "yes" only after it has finished. Ticking the
    // box and then choosing "Cancel" never gets here: that answer is empty and has already
    // returned false.
    if (result->doNotShowAgain && onDoNotShowAgain) co_await onDoNotShowAgain();
    co_return true;
}

}  // namespace pelorin::app
