#pragma once
// The Keyboard Shortcuts section: the six shortcuts with their key caps. A click on a key cap
// captures the next key combination for that action: Escape cancels; a lone modifier is
// ignored; Tab, Enter and a letter or digit without a modifier are refused (capture goes on);
// a combination another action uses is refused with a notice naming that action; anything
// else becomes the action's binding. "Reset Shortcuts" restores the six defaults in order.
//
// Threads and ownership: main thread; borrows the shared SettingsController. The section is
// its own capture focus: it receives the keys while it has the keyboard focus.
#include "App/app/settings/settings_controller.h"
#include "App/ui/platform/widgets/app_inline_notice.h"

#include <QWidget>

#include <map>
#include <optional>

namespace pelorin::ui { class AppButton; }

namespace pelorin::app {

class AppLocalizations;
class SectionPage;

class KeyboardShortcutsSettings : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardShortcutsSettings(SettingsController& settings, QWidget* parent = nullptr);

    std::optional<AppShortcutAction> capturingAction() const { return capturing_; }
    const std::optional<QString>& noticeMessage() const { return notice_; }
    ui::AppInlineNoticeVariant noticeVariant() const { return noticeVariant_; }

    // The key-cap text of a binding: the modifiers in the order Ctrl, Super, Alt, Shift, then
    // the key ("␣" for the space bar, the upper-case character, or the key's name).
    static QString keyCapText(const KeyCombination& combination);
    static QString actionLabel(AppShortcutAction action, const AppLocalizations& texts);
    // Whether a key pressed with these modifiers may become a binding.
    static bool isBindable(int qtKey, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* event) override;

private:
    void startCapture(AppShortcutAction action);
    void stopCapture();
    bool handleKey(QKeyEvent* event);
    Task<void> resetShortcuts();
    void refresh();

    SettingsController& settings_;
    std::optional<AppShortcutAction> capturing_;
    std::optional<QString> notice_;
    std::optional<std::string> noticeId_;  // the text id of the notice, for relabelling
    QString noticeArg_;
    ui::AppInlineNoticeVariant noticeVariant_ = ui::AppInlineNoticeVariant::info;

    ui::AppInlineNotice* noticeView_;
    QWidget* banner_;
    QWidget* bannerText_;
    std::map<AppShortcutAction, QWidget*> rows_;
    ui::AppButton* reset_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
