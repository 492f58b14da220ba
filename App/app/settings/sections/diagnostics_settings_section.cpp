/*
 * Builds a card with three log buttons and an inline notice that tells how the last reveal or copy
 * ended. Those two actions are coroutines: they await the workspace, check that the widget still
 * exists, then hand a text id and a variant to setNotice(). The folder button only starts its task
 * and reports no outcome. Widgets are created with empty texts, and refresh() fills them in at the
 * end of construction, on relabelling and after each notice.
 */
#include "App/app/settings/sections/diagnostics_settings_section.h"

#include "App/app/settings/widgets/screen_icons.h"
#include "App/app/settings/widgets/screen_kit.h"
#include "App/app/settings/widgets/section_page.h"
#include "App/app/settings/widgets/settings_card.h"
#include "App/l10n/app_localizations.h"
#include "App/ui/platform/widgets/app_button.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {
ui::AppButton* actionButton(const QString& id, ScreenGlyph glyph, ui::AppButtonVariant variant, std::function<void()> onPressed,
                            QWidget* parent) {
    auto* b = new ui::AppButton(QString(), std::move(onPressed), parent, variant);
    b->setObjectName(id);
    b->setAppIcon(screenIcon(glyph));
    return b;
}
}  // namespace

// Codes are matched exactly, and an unknown one falls back to the general failure text, so every
// failure gets a notice. The results are string literals, which lets setNotice() keep the bare
// pointer.
const char* DiagnosticsSettingsSection::messageIdForError(const std::string& code) {
    if (code == "LOG_FILE_NOT_FOUND") return "diagnostics.logNotFound";
    if (code == "LOG_FILE_UNAVAILABLE") return "diagnostics.logUnavailable";
    return "diagnostics.actionFailed";
}

DiagnosticsSettingsSection::DiagnosticsSettingsSection(SettingsController& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("diagnostics_settings_section"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    noticeView_ = new ui::AppInlineNotice(QString(), variant_, body);
    noticeView_->setObjectName(QStringLiteral("diagnostics_notice"));
    column->addWidget(noticeView_);
    noticeGap_ = new QWidget(body);
    noticeGap_->setFixedHeight(12);
    column->addWidget(noticeGap_);
    auto* buttons = new QWidget(body);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The lambda's reference binds to the workspace itself, not to this local name, so it stays
    // usable after the constructor returns.
    auto& ws = settings_.workspace();
    openFolder_ = actionButton("diagnostics_open_logs_folder", ScreenGlyph::folder, ui::AppButtonVariant::primary,
                               [&ws] { ws.revealLogsFolder().detach(); }, buttons);
    reveal_ = actionButton("diagnostics_reveal_today_log", ScreenGlyph::document, ui::AppButtonVariant::secondary,
                           [this] { revealToday().detach(); }, buttons);
    copy_ = actionButton("diagnostics_copy_log_path", ScreenGlyph::clipboard, ui::AppButtonVariant::secondary,
                         [this] { copyPath().detach(); }, buttons);
    row->addWidget(openFolder_);
    row->addWidget(reveal_);
    row->addWidget(copy_);
    row->addStretch(1);
    column->addWidget(buttons);
    card_ = new SettingsCard(QString(), QString(), body);
    card_->setObjectName(QStringLiteral("diagnostics_card"));
    layout->addWidget(buildSectionPage({card_}, this));
    watchRelabel(this, [this] { refresh(); });
    // Must come after all widgets exist, since it dereferences them. With noticeId_ still null it
    // also hides the notice and its gap.
    refresh();
}

Task<void> DiagnosticsSettingsSection::revealToday() {
    // Taken before the wait and kept in the coroutine frame. If the widget is destroyed meanwhile,
    // alive_ goes with it, and the check after the wait returns before any member is touched.
    std::weak_ptr<bool> alive = alive_;
    Status s = co_await settings_.workspace().revealTodayLogFile();
    if (alive.expired()) co_return;
    if (s) setNotice("diagnostics.revealed", ui::AppInlineNoticeVariant::success);
    else setNotice(messageIdForError(s.error().description), ui::AppInlineNoticeVariant::error);
}

Task<void> DiagnosticsSettingsSection::copyPath() {
    std::weak_ptr<bool> alive = alive_;
    Status s = co_await settings_.workspace().copyTodayLogFilePathToClipboard();
    if (alive.expired()) co_return;
    if (s) setNotice("diagnostics.pathCopied", ui::AppInlineNoticeVariant::success);
    else setNotice(messageIdForError(s.error().description), ui::AppInlineNoticeVariant::error);
}

void DiagnosticsSettingsSection::setNotice(const char* textId, ui::AppInlineNoticeVariant variant) {
    // Keeping the id rather than the finished text lets refresh() look the message up again when
    // the texts change.
    noticeId_ = textId;
    variant_ = variant;
    refresh();
}

void DiagnosticsSettingsSection::refresh() {
    const auto& t = textsOf(this);
    card_->setTitle(t.text("settings.section.diagnostics"));
    card_->setDescription(t.text("diagnostics.intro"));
    openFolder_->setLabel(t.text("diagnostics.revealLogsFolder"));
    reveal_->setLabel(t.text("diagnostics.revealTodayLog"));
    copy_->setLabel(t.text("diagnostics.copyLogPath"));
    if (noticeId_) notice_ = t.text(noticeId_);
    noticeView_->setVisible(notice_.has_value());
    noticeGap_->setVisible(notice_.has_value());
    if (notice_) {
        noticeView_->setMessage(*notice_);
        noticeView_->setVariant(variant_);
    }
}

}  // namespace pelorin::app
