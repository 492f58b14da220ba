/*
 * Lays out the home screen and keeps it in step with the recording workflow. A change of the
 * recording controller calls refresh, which derives a plain value from the controllers, compares
 * it with the one last applied and, if they differ, lets apply adjust the hero, sidebar, preview
 * and timeline. The countdown takes a separate path straight to the hero. Sidebars and previews
 * are built on demand by the functions in the parts struct and destroyed with deleteLater when
 * replaced, so no pointer to one should be kept across a refresh.
 */
#include "App/app/home/shell/home_shell.h"

#include "App/app/home/post_processing/post_processing_controller.h"
#include "App/app/home/recording/countdown_controller.h"
#include "App/app/home/recording/recording_controller.h"
#include "App/app/home/shell/hero_panel.h"
#include "App/app/home/shell/home_loading_view.h"
#include "App/app/home/toolbar/home_toolbar.h"
#include "App/app/shell/platform_app.h"
#include "App/ui/theme/theme_host.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace pelorin::app {

namespace {

SurfaceLook panelLook(const QWidget* w) {
    const auto t = ui::appTokensOf(w);
    return SurfaceLook{t.sidebarSurface, t.border, 12};
}

QWidget* build(const std::function<QWidget*(QWidget*)>& make, QWidget* parent, const char* name) {
    QWidget* w = make ? make(parent) : nullptr;
    if (!w) {
        w = new QWidget(parent);
        w->setObjectName(QString::fromLatin1(name));
    }
    return w;
}

}  // namespace

// Session "abc" gives "preview-shell-abc"; without a session the key is "preview-shell-none",
// which still differs from the empty key that means no preview.
QString HomeShell::previewKeyFor(const std::optional<std::string>& sessionId) {
    return QStringLiteral("preview-shell-") + QString::fromStdString(sessionId.value_or("none"));
}

HomeShell::HomeShell(const QString& title, HomeActions& actions, HomeShellParts parts, QWidget* parent)
    : QWidget(parent), actions_(actions), parts_(std::move(parts)) {
    setObjectName(QStringLiteral("home_shell"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    toolbar_ = new HomeToolbar(title, actions_, this);
    column->addWidget(toolbar_);

    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    left_ = new SurfaceFrame(panelLook, this);
    left_->setObjectName(QStringLiteral("home_left_sidebar"));
    left_->setFixedWidth(kSidebarWidth);
    auto* leftLayout = new QVBoxLayout(left_);
    // One pixel on each side leaves the frame's border uncovered by the stack.
    leftLayout->setContentsMargins(1, 1, 1, 1);
    leftStack_ = new QStackedWidget(left_);
    // Needs leftStack_ to exist, and fills it with the recording options so that it matches the
    // initial sidebarIsPost_.
    showSidebar(false);
    leftLayout->addWidget(leftStack_);
    row->addWidget(left_);

    right_ = new SurfaceFrame(panelLook, this);
    right_->setObjectName(QStringLiteral("home_right_panel"));
    auto* rightLayout = new QVBoxLayout(right_);
    rightLayout->setContentsMargins(1, 1, 1, 1);
    rightStack_ = new QStackedWidget(right_);
    HomeActions* a = &actions_;
    hero_ = new HeroPanel([this, a] { a->toggleRecording(this).detach(); }, rightStack_);
    previewHost_ = new QWidget(rightStack_);
    previewHost_->setObjectName(QStringLiteral("home_preview_host"));
    previewLayout_ = new QVBoxLayout(previewHost_);
    previewLayout_->setContentsMargins(0, 0, 0, 0);
    rightStack_->addWidget(hero_);
    rightStack_->addWidget(previewHost_);
    rightLayout->addWidget(rightStack_);
    row->addWidget(right_, 1);
    column->addLayout(row, 1);

    timeline_ = build(parts_.timelineBar, this, "timeline_bar_place");
    timeline_->hide();
    column->addWidget(timeline_);

    if (parts_.exportProgressDock) {
        // The dock is in no layout, so it floats over the others; raise() puts it above the
        // siblings created before it. The builder may return null.
        dock_ = parts_.exportProgressDock(this);
        if (dock_) dock_->raise();
    }

    connect(&actions_.scope().recording, &ChangeNotifier::changed, this, &HomeShell::refresh);
    CountdownController* countdown = &actions_.scope().countdown;
    connect(countdown, &ChangeNotifier::changed, this, [this, countdown] { hero_->setCountdownActive(countdown->active()); });
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    retranslate(title);
    // shown_ is still empty here, so this first refresh applies the state in full.
    refresh();
}

void HomeShell::retranslate(const QString& title) {
    const AppLocalizations& t = PlatformApp::l10nOf(this);
    toolbar_->retranslate(title);
    hero_->setTexts(t.text("home.readyToRecord"), t.text("home.recordingInProgress"), t.text("home.startRecording"),
                    t.text("home.stop"));
}

HomeShell::Derived HomeShell::derive() const {
    const RecordingController& rc = actions_.scope().recording;
    Derived d;
    d.isRecording = rc.isRecording();
    d.isBusy = rc.isBusyTransitioning();
    d.previewShell = rc.showPreviewShell();
    d.previewControls = rc.showPreviewControls();
    // Without a preview shell the key and the preview fields keep their empty defaults, so changes
    // in them cause no work while the hero is shown.
    d.previewKey = d.previewShell ? previewKeyFor(rc.state().sessionId) : QString();
    if (d.previewShell) {
        const auto& s = rc.state();
        const auto path = s.previewPath ? s.previewPath : s.finalizedRecordingPath;
        d.preview.path = QString::fromStdString(path.value_or(""));
        d.preview.loadingOverlay = rc.showPreviewLoadingOverlay();
        d.preview.surfaceVisible = rc.showPreviewSurface();
        d.preview.showControls = d.previewControls && !actions_.scope().postProcessing.hasError();
    }
    return d;
}

void HomeShell::refresh() {
    const Derived d = derive();
    if (shown_ && *shown_ == d) return;
    apply(d);
    // Stored after apply, which still needs the previous value to tell whether the preview's state
    // changed.
    shown_ = d;
}

void HomeShell::apply(const Derived& d) {
    hero_->setState(d.isRecording, d.isBusy);
    if (d.previewShell != sidebarIsPost_) showSidebar(d.previewShell);
    // One of three things happens to the preview: a new key builds one, leaving the preview shell
    // drops it, and a changed state under the same key updates it in place. Going from session "a"
    // to "b" takes the first branch even though the shell stays shown; the builder receives the
    // state, so no update follows.
    if (d.previewShell && d.previewKey != previewKey_) {
        // A new session gets a new preview, and with it a new native view.
        if (preview_) preview_->deleteLater();
        previewKey_ = d.previewKey;
        preview_ = parts_.preview ? parts_.preview(previewKey_, d.preview, previewHost_) : nullptr;
        if (!preview_) {
            // The least preview: mounts at once so the recording's preview opens.
            preview_ = new QWidget(previewHost_);
            preview_->setObjectName(QStringLiteral("preview_place"));
            RecordingController* rc = &actions_.scope().recording;
            // Runs from the event loop, once apply has finished. With preview_ as context the call
            // is dropped if that widget is destroyed first.
            QTimer::singleShot(0, preview_, [rc] { rc->handlePreviewHostMounted().detach(); });
        }
        preview_->setProperty("previewKey", previewKey_);
        previewLayout_->addWidget(preview_);
    } else if (!d.previewShell && preview_) {
        preview_->deleteLater();
        preview_ = nullptr;
        // Clearing the key makes a later return to the same session build a preview again.
        previewKey_.clear();
    } else if (d.previewShell && preview_ && parts_.updatePreview && (!shown_ || shown_->preview != d.preview)) {
        parts_.updatePreview(preview_, d.preview);
    }
    rightStack_->setCurrentWidget(d.previewShell ? previewHost_ : static_cast<QWidget*>(hero_));
    // isVisibleTo ignores whether the shell itself is on screen yet; isVisible would report false
    // for a timeline already set to show in a hidden shell.
    if (timeline_->isVisibleTo(this) != d.previewControls) timeline_->setVisible(d.previewControls);
}

void HomeShell::showSidebar(bool post) {
    QWidget* old = sidebar_;
    sidebarIsPost_ = post;
    sidebar_ = post ? build(parts_.postProcessingSidebar, leftStack_, "post_processing_place")
                    : build(parts_.recordingOptions, leftStack_, "recording_options_place");
    // The new sidebar is added and made current before the old one leaves, so the stack does not
    // pass through an empty state. The first call, from the constructor, has no old one and stops
    // after this.
    leftStack_->addWidget(sidebar_);
    leftStack_->setCurrentWidget(sidebar_);
    if (!old) return;
    // The switch may come from inside the old sidebar's own handlers: it goes later.
    leftStack_->removeWidget(old);
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
}

void HomeShell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBackgroundGradient(p, this);
}

void HomeShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
}

}  // namespace pelorin::app
