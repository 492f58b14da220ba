#pragma once
// The home screen's transient state: the one notice of the status strip (with its auto-clear
// timer), the capture target mode, the indicator pin, whether settings are open and whether
// the start-up preferences are loaded. Nothing is persisted here.
// Threads and ownership: UI thread only; made and disposed by the home page. The auto-clear
// timer is owned here and fires on the UI thread; a timer of a replaced notice is harmless
// (generation check).
#include "App/app/home/ui_clock.h"
#include "App/app/infrastructure/async/change_notifier.h"
#include "App/core/devices/display_target_mode.h"
#include "App/l10n/app_localizations.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::app {

enum class HomeUiNoticeTone { info, success, warning, error };

struct HomeUiNoticeAction {
    QString label;
    std::function<void()> onPressed;
    // When set, the label is this text in the language shown, and follows a language switch.
    std::optional<std::string> labelId;

    QString labelIn(const AppLocalizations& l10n) const;
};

// A text of a notice in the language shown: text `id` with its {0}, {1}, ... filled with `args`.
struct HomeUiNoticeText {
    std::string id;
    QStringList args;

    QString in(const AppLocalizations& l10n) const { return l10n.format(id, args); }
    bool operator==(const HomeUiNoticeText&) const = default;
};

struct HomeUiNotice {
    std::optional<QString> message;
    std::optional<QString> errorCode;
    HomeUiNoticeTone tone = HomeUiNoticeTone::info;
    std::optional<HomeUiNoticeAction> action;
    // When set, the message is this text in the language shown followed by `message`.
    std::optional<std::string> messageId;
    // Texts that follow the message, each set apart by a space.
    std::vector<HomeUiNoticeText> notes;

    bool hasMessage() const { return message || messageId || !notes.empty(); }
    QString messageIn(const AppLocalizations& l10n) const;

    // Same texts, tone and action label; the action's callback is not compared.
    bool sameAs(const HomeUiNotice& other) const;
    bool isTransient() const { return tone == HomeUiNoticeTone::info || tone == HomeUiNoticeTone::success; }
};

class HomeUiState : public ChangeNotifier {
    Q_OBJECT
public:
    explicit HomeUiState(UiClock& clock = UiClock::system(), QObject* parent = nullptr);
    ~HomeUiState() override;

    const std::optional<HomeUiNotice>& notice() const { return notice_; }
    int noticeGeneration() const { return noticeGeneration_; }
    DisplayTargetMode targetMode() const { return targetMode_; }
    bool indicatorPinned() const { return indicatorPinned_; }
    bool settingsOpen() const { return settingsOpen_; }
    bool hydrated() const { return hydrated_; }

    void setNotice(std::optional<HomeUiNotice> notice);
    void clearNotice() { setNotice(std::nullopt); }
    void clearTransientNotice();
    void setError(const QString& codeOrText);
    void setTargetMode(DisplayTargetMode mode);
    void setIndicatorPinned(bool pinned);
    void setSettingsOpen(bool open);
    void markHydrated();
    void dispose() override;

    // How long a notice stays by itself in ms; none for a lasting one.
    static std::optional<int> lifetimeMs(const HomeUiNotice& notice);

private:
    void scheduleAutoClear(int ms);

    UiClock& clock_;
    std::optional<HomeUiNotice> notice_;
    std::unique_ptr<UiTimer> noticeTimer_;
    int noticeGeneration_ = 0;
    DisplayTargetMode targetMode_ = DisplayTargetMode::explicitId;
    bool indicatorPinned_ = false;
    bool settingsOpen_ = false;
    bool hydrated_ = false;
};

}  // namespace pelorin::app
