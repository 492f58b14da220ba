/*
 * Holds the home screen's state and tells listeners about real changes only: a setter given the
 * current value returns early. A new notice cancels the old timer, raises the generation, is
 * announced, and then gets a timer of its own if its tone has a lifetime.
 */
#include "App/app/home/home_ui_state.h"

namespace pelorin::app {

QString HomeUiNoticeAction::labelIn(const AppLocalizations& l10n) const { return labelId ? l10n.text(*labelId) : label; }

// A space goes before a note unless the text so far is empty or already ends in whitespace:
// "Saved." with the note "Open it" gives "Saved. Open it".
QString HomeUiNotice::messageIn(const AppLocalizations& l10n) const {
    QString shown = (messageId ? l10n.text(*messageId) : QString()) + message.value_or(QString());
    for (const auto& note : notes) {
        if (!shown.isEmpty() && !shown.back().isSpace()) shown += QLatin1Char(' ');
        shown += note.in(l10n);
    }
    return shown;
}

// The action label is compared as an optional pair, so a notice without an action differs from one
// whose label is empty.
bool HomeUiNotice::sameAs(const HomeUiNotice& other) const {
    const auto label = [](const HomeUiNotice& n) {
        return n.action ? std::optional(std::pair(n.action->label, n.action->labelId)) : std::nullopt;
    };
    return message == other.message && messageId == other.messageId && notes == other.notes && errorCode == other.errorCode &&
           tone == other.tone && label(*this) == label(other);
}

HomeUiState::HomeUiState(UiClock& clock, QObject* parent) : ChangeNotifier(parent), clock_(clock) {}

HomeUiState::~HomeUiState() = default;

std::optional<int> HomeUiState::lifetimeMs(const HomeUiNotice& notice) {
    switch (notice.tone) {
    case HomeUiNoticeTone::info: return notice.action ? 6000 : 4000;
    case HomeUiNoticeTone::success: return notice.action ? 6000 : 5000;
    case HomeUiNoticeTone::warning:
    case HomeUiNoticeTone::error: return std::nullopt;
    }
    return std::nullopt;
}

// An equal notice is dropped, so showing it again neither restarts its timer nor replaces the
// earlier callback.
void HomeUiState::setNotice(std::optional<HomeUiNotice> notice) {
    const bool same = (!notice && !notice_) || (notice && notice_ && notice->sameAs(*notice_));
    if (same) return;
    noticeTimer_.reset();
    ++noticeGeneration_;
    notice_ = std::move(notice);
    notifyListeners();
    if (!notice_) return;
    if (auto ms = lifetimeMs(*notice_)) scheduleAutoClear(*ms);
}

void HomeUiState::scheduleAutoClear(int ms) {
    // The value is captured when the timer starts: a callback holding 3 leaves the notice of
    // generation 4 alone.
    const int generation = noticeGeneration_;
    noticeTimer_ = clock_.singleShot(ms, [this, generation] {
        noticeTimer_.reset();
        if (generation != noticeGeneration_ || !notice_ || !notice_->isTransient()) return;
        notice_.reset();
        notifyListeners();
    });
}

void HomeUiState::clearTransientNotice() {
    if (notice_ && notice_->isTransient()) clearNotice();
}

void HomeUiState::setError(const QString& codeOrText) {
    setNotice(HomeUiNotice{std::nullopt, codeOrText, HomeUiNoticeTone::error, std::nullopt});
}

void HomeUiState::setTargetMode(DisplayTargetMode mode) {
    if (mode == targetMode_) return;
    targetMode_ = mode;
    notifyListeners();
}

void HomeUiState::setIndicatorPinned(bool pinned) {
    if (pinned == indicatorPinned_) return;
    indicatorPinned_ = pinned;
    notifyListeners();
}

void HomeUiState::setSettingsOpen(bool open) {
    if (open == settingsOpen_) return;
    settingsOpen_ = open;
    notifyListeners();
}

void HomeUiState::markHydrated() {
    if (hydrated_) return;
    hydrated_ = true;
    notifyListeners();
}

void HomeUiState::dispose() {
    noticeTimer_.reset();
    ChangeNotifier::dispose();
}

}  // namespace pelorin::app
