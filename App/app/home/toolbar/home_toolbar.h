#pragma once
// The home toolbar's data side: selects from the controllers what the row and the status strip
// show (the elapsed and auto-stop texts, the notice or the most relevant error, the export's
// background progress, whether Export may run) and hands only the changed values to the
// DesktopToolbar. The 1 s elapsed tick thus repaints the elapsed pill alone.
// Threads and ownership: main thread; listens to the controllers of the scope (not owned).
#include "App/app/home/actions/home_actions.h"
#include "App/app/home/toolbar/desktop_toolbar.h"

#include <QWidget>

namespace pelorin::app {

class AppLocalizations;

class HomeToolbar : public DesktopToolbar {
    Q_OBJECT
public:
    HomeToolbar(const QString& title, HomeActions& actions, QWidget* parent = nullptr);

    // Relabels in the language in force (the title comes with it).
    void retranslate(const QString& title);
    // Re-reads the controllers and updates what changed.
    void refresh();

    // What the strip shows, before drawing (for the status-strip rules).
    std::optional<ToolbarNoticePresentation> noticePresentation() const;
    // The notice of a recording that an error stopped and whose movie was kept, while shown.
    std::optional<ToolbarNoticePresentation> keptAfterErrorPresentation() const;
    bool exportAllowed() const;

private:
    const AppLocalizations& l10n() const;

    HomeActions& actions_;
    // The last values handed to the row, so that only changes reach it.
    struct Shown {
        std::optional<bool> recording;
        std::optional<QString> recordingLabel;
        std::optional<std::optional<QString>> autoStop;
        std::optional<bool> exportAllowed;
        std::optional<std::optional<ToolbarNoticePresentation>> notice;
        std::optional<HomeExportState> exportState;
    } shown_;
};

}  // namespace pelorin::app
