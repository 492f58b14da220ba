#include "App/app/home/shell/home_shell.h"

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
    leftLayout->setContentsMargins(1, 1, 1, 1);
    leftStack_ = new QStackedWidget(left_);
    recordingOptions_ = build(parts_.recordingOptions, leftStack_, "recording_options_place");
    postProcessing_ = build(parts_.postProcessingSidebar, leftStack_, "post_processing_place");
    leftStack_->addWidget(recordingOptions_);
    leftStack_->addWidget(postProcessing_);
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
        dock_ = parts_.exportProgressDock(this);
        if (dock_) dock_->raise();
    }

    connect(&actions_.scope().recording, &ChangeNotifier::changed, this, &HomeShell::refresh);
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::themeChanged, this, qOverload<>(&QWidget::update));
    retranslate(title);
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
    d.previewKey = d.previewShell ? previewKeyFor(rc.state().sessionId) : QString();
    return d;
}

void HomeShell::refresh() {
    const Derived d = derive();
    if (shown_ && *shown_ == d) return;
    apply(d);
    shown_ = d;
}

void HomeShell::apply(const Derived& d) {
    hero_->setState(d.isRecording, d.isBusy);
    leftStack_->setCurrentWidget(d.previewShell ? postProcessing_ : recordingOptions_);
    if (d.previewShell && d.previewKey != previewKey_) {
        // A new session gets a new preview, and with it a new native view.
        if (preview_) preview_->deleteLater();
        previewKey_ = d.previewKey;
        preview_ = parts_.preview ? parts_.preview(previewKey_, previewHost_) : nullptr;
        if (!preview_) {
            // The least preview: mounts at once so the recording's preview opens.
            preview_ = new QWidget(previewHost_);
            preview_->setObjectName(QStringLiteral("preview_place"));
            RecordingController* rc = &actions_.scope().recording;
            QTimer::singleShot(0, preview_, [rc] { rc->handlePreviewHostMounted().detach(); });
        }
        preview_->setProperty("previewKey", previewKey_);
        previewLayout_->addWidget(preview_);
    } else if (!d.previewShell && preview_) {
        preview_->deleteLater();
        preview_ = nullptr;
        previewKey_.clear();
    }
    rightStack_->setCurrentWidget(d.previewShell ? previewHost_ : static_cast<QWidget*>(hero_));
    if (timeline_->isVisibleTo(this) != d.previewControls) timeline_->setVisible(d.previewControls);
}

void HomeShell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBackgroundGradient(p, this);
}

void HomeShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (dock_) dock_->setGeometry(rect());
}

}  // namespace pelorin::app
