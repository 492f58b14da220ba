#pragma once
// The Diagnostics section: open the logs folder, reveal today's log file, or copy its path,
// with the outcome of the last action as an inline notice above the buttons.
// Threads and ownership: main thread; borrows the shared SettingsController.
#include "App/app/settings/settings_controller.h"
#include "App/ui/platform/widgets/app_inline_notice.h"

#include <QWidget>

#include <optional>
#include <string>

namespace pelorin::ui { class AppButton; }

namespace pelorin::app {

class SettingsCard;

class DiagnosticsSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticsSettingsSection(SettingsController& settings, QWidget* parent = nullptr);

    const std::optional<QString>& noticeMessage() const { return notice_; }
    ui::AppInlineNoticeVariant noticeVariant() const { return variant_; }
    // The text id for a failure's code ("LOG_FILE_NOT_FOUND", "LOG_FILE_UNAVAILABLE", other).
    static const char* messageIdForError(const std::string& code);

private:
    Task<void> revealToday();
    Task<void> copyPath();
    void setNotice(const char* textId, ui::AppInlineNoticeVariant variant);
    void refresh();

    SettingsController& settings_;
    std::optional<QString> notice_;
    const char* noticeId_ = nullptr;
    ui::AppInlineNoticeVariant variant_ = ui::AppInlineNoticeVariant::info;
    SettingsCard* card_;
    ui::AppInlineNotice* noticeView_;
    QWidget* noticeGap_;
    ui::AppButton* openFolder_;
    ui::AppButton* reveal_;
    ui::AppButton* copy_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
