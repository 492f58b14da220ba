#pragma once
// The home screen's layout inside a 16-pixel margin: the toolbar; below it the 400-wide left
// sidebar and the right panel; the timeline bar while a recording is ready to edit; the export
// progress dock above. The panels follow the workflow: recording options and the hero before
// and during a recording, the post-processing sidebar and the preview (one per recording
// session) after it. Only a change of a derived value touches a panel.
// Threads and ownership: main thread; owns its children; the actions and controllers are not.
#include "App/app/home/actions/home_actions.h"
#include "App/app/home/shell/surface_frame.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace pelorin::app {

class HeroPanel;
class HomeToolbar;

// What the preview of the open recording is given, derived from the workflow.
struct HomePreviewState {
    QString path;  // the preview path, else the finalized recording's, else ""
    bool loadingOverlay = false;
    bool surfaceVisible = false;
    bool showControls = false;  // previewReady without a player error
    bool operator==(const HomePreviewState&) const = default;
};

// Builders of the parts other screens provide; an empty one leaves an empty place.
struct HomeShellParts {
    std::function<QWidget*(QWidget* parent)> recordingOptions;
    std::function<QWidget*(QWidget* parent)> postProcessingSidebar;
    // The preview of one recording session; `key` is "preview-shell-<session id>".
    std::function<QWidget*(const QString& key, const HomePreviewState& state, QWidget* parent)> preview;
    std::function<void(QWidget* preview, const HomePreviewState& state)> updatePreview;
    std::function<QWidget*(QWidget* parent)> timelineBar;
    std::function<QWidget*(QWidget* parent)> exportProgressDock;
};

class HomeShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 400;

    HomeShell(const QString& title, HomeActions& actions, HomeShellParts parts, QWidget* parent = nullptr);

    void retranslate(const QString& title);
    // Re-reads the workflow; panels change only when a derived value changed.
    void refresh();

    HomeToolbar* toolbar() const { return toolbar_; }
    HeroPanel* hero() const { return hero_; }
    QWidget* currentPreview() const { return preview_; }
    QString previewKey() const { return previewKey_; }
    QWidget* timelineBar() const { return timeline_; }
    QWidget* leftSidebar() const { return left_; }

    // The preview's identity for a session.
    static QString previewKeyFor(const std::optional<std::string>& sessionId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Derived {
        bool isRecording = false;
        bool isBusy = false;
        bool previewShell = false;
        bool previewControls = false;
        QString previewKey;
        HomePreviewState preview;
        bool operator==(const Derived&) const = default;
    };
    Derived derive() const;
    void apply(const Derived& d);
    void showSidebar(bool post);

    HomeActions& actions_;
    HomeShellParts parts_;
    HomeToolbar* toolbar_;
    SurfaceFrame* left_;
    QStackedWidget* leftStack_;
    // The sidebar shown: the recording options, or the post-processing sidebar while the
    // preview shell is shown. Each switch builds the one coming anew, so it starts on its
    // first tab.
    QPointer<QWidget> sidebar_;
    bool sidebarIsPost_ = false;
    SurfaceFrame* right_;
    QStackedWidget* rightStack_;
    HeroPanel* hero_;
    QWidget* previewHost_;
    QVBoxLayout* previewLayout_;
    QPointer<QWidget> preview_;
    QString previewKey_;
    QWidget* timeline_;
    QWidget* dock_ = nullptr;
    std::optional<Derived> shown_;
};

}  // namespace pelorin::app
