#pragma once
// The content of the bar's option popover: a titled, scrollable list of options, one row per
// option, the selected one marked; a click on a row reports its id through onSelect; the refresh
// button asks the owner for a new list through onRefresh while a spinner turns (at least 0.1 s).
// It decides nothing: the owner says what a choice means and closes the popover.
//
// Threads and ownership: main thread only. The popover is a frameless window one level above
// the bar, owned by the bar's controller while open. Callbacks that finish later (the refresh
// completion, the end of the spinner, a row's click) hold the picker through a QPointer.
#include "Runner/Overlays/PreRecordingBar/PickerOption.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace pelorin {

class OptionRowView : public QWidget {
public:
    explicit OptionRowView(PickerOption option, QWidget* parent = nullptr);

    const PickerOption& option() const { return option_; }
    std::function<void(const std::string& id)> onClick;
    bool hovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void handleClick(QPointF releasePos);
    PickerOption option_;
    bool hovered_ = false;
    double alpha_ = 1.0;
    QVariantAnimation fade_;
};

class OptionPickerPopover : public QWidget {
public:
    OptionPickerPopover(std::string titleText, std::vector<PickerOption> options);
    ~OptionPickerPopover() override;

    const std::string titleText;
    const std::vector<PickerOption>& options() const { return options_; }
    std::function<void(const std::string& id)> onSelect;
    std::function<void(OptionPickerPopover* picker, std::function<void()> completion)> onRefresh;
    // Told once when the popover closes, however it closes.
    std::function<void()> onClose;

    void updateOptions(std::vector<PickerOption> options);
    void refreshTapped();
    bool isRefreshing() const { return isRefreshing_; }
    // Builds the content (before the first show).
    void loadView();
    // The content size in points: 260 wide, 34 per option + 50 high within [100, 400].
    QSize preferredContentSize() const;
    std::vector<OptionRowView*> rows() const;
    QToolButton* refreshButton() const { return refreshButton_; }
    bool spinnerShown() const;
    double listAlpha() const { return listAlpha_; }

    static constexpr double kMinSpinnerSeconds = 0.1;

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void reloadRows();
    void finishRefresh();
    void endRefresh();
    void notifyClosed();
    void setListAlpha(double alpha);

    std::vector<PickerOption> options_;
    bool isRefreshing_ = false;
    std::optional<double> refreshStartedAt_;
    bool loaded_ = false;
    bool closed_ = false;
    double listAlpha_ = 1.0;
    QLabel* title_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QWidget* spinner_ = nullptr;
    QScrollArea* scrollView_ = nullptr;
    QWidget* stack_ = nullptr;
    QVBoxLayout* stackLayout_ = nullptr;
};

}  // namespace pelorin
