/*
 * Shows a recording in one of two exclusive states and moves between them as the player or the
 * parameters change. Both setParams() and the player's changed signal lead to refresh(), which
 * builds the layers of the state it needs and deletes those of the other. Layers are held in
 * QPointers, which become null when a widget is deleted, so a null test tells the methods what
 * exists at the moment. Warnings and failed zoom saves go to the UI state as notices instead.
 */
#include "App/app/home/preview/inline_preview_panel.h"

#include "App/app/home/home_error_mapper.h"

#include "App/app/home/preview/inline_preview.h"
#include "App/core/zoom/zoom_editor_controller.h"
#include "App/app/shell/platform_app.h"
#include "App/ui/platform/widgets/app_button.h"
#include "App/ui/platform/widgets/app_icon.h"
#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace pelorin::app {

namespace {

// A black layer of a given opacity that lets the pointer through.
class BlackCover : public QWidget {
public:
    explicit BlackCover(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("inline_preview_hidden_cover");
    }
    // Written from outside by applyCover(), which has to call update() after each change.
    double opacity = 1.0;

protected:
    void paintEvent(QPaintEvent*) override {
        if (opacity <= 0) return;
        QPainter p(this);
        QColor black(Qt::black);
        black.setAlphaF(opacity);
        p.fillRect(rect(), black);
    }
};

// A white circular progress indicator that turns while shown.
class BusyIndicator : public QWidget {
public:
    explicit BusyIndicator(QWidget* parent) : QWidget(parent) {
        setFixedSize(36, 36);
        spin_ = new QVariantAnimation(this);
        spin_->setStartValue(0.0);
        spin_->setEndValue(360.0);
        spin_->setDuration(1000);
        // Loops until stopped; hideEvent() stops it, so a hidden indicator causes no repaints.
        spin_->setLoopCount(-1);
        connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent*) override { spin_->start(); }
    void hideEvent(QHideEvent*) override { spin_->stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // The 4 px pen reaches 2 px beyond its line, so an inset of 3 px keeps the stroke inside
        // the 36 px square.
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock; the
        // minus makes the arc turn clockwise. At 90 degrees the start is -1440, six o'clock, and
        // the span of 4320 is three quarters of a circle.
        const int start = int(-spin_->currentValue().toDouble() * 16);
        p.drawArc(box, start, 270 * 16);
    }

private:
    QVariantAnimation* spin_;
};

// The loading layer: black at 78 % with the indicator above the text.
class LoadingLayer : public QWidget {
public:
    explicit LoadingLayer(QWidget* parent) : QWidget(parent) {
        setObjectName("inline_preview_loading");
        auto* column = new QVBoxLayout(this);
        column->addStretch();
        auto* indicator = new BusyIndicator(this);
        column->addWidget(indicator, 0, Qt::AlignHCenter);
        column->addSpacing(12);
        text = new QLabel(this);
        text->setObjectName("inline_preview_loading_text");
        text->setStyleSheet("color: white; background: transparent;");
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addStretch();
    }
    QLabel* text;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // 0.78 * 255 is 198.9; adding 0.5 before the cut to int rounds it to 199.
        p.fillRect(rect(), QColor(0, 0, 0, int(0.78 * 255 + 0.5)));
    }
};

// The error symbol, 48 px, red.
class ErrorSymbol : public QWidget {
public:
    explicit ErrorSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintIcon(p, ui::KitGlyph::errorOutlined, QRectF(rect()), ui::themeOf(this).colorScheme.error);
    }
};

// Decides by error code whether the error view may show the folder button; an absent code gives
// false.
bool offersOpenFolder(const std::optional<std::string>& code) {
    return code && (*code == "VIDEO_FILE_MISSING" || *code == "ASSET_INVALID");
}

}  // namespace

InlinePreviewPanel::InlinePreviewPanel(PlayerController& player, HomeUiState* uiState,
                                       std::function<void()> openSaveFolder, Params params, QWidget* parent)
    : QWidget(parent), player_(player), uiState_(uiState), openSaveFolder_(std::move(openSaveFolder)),
      params_(std::move(params)) {
    setObjectName("inline_preview_panel");
    setAttribute(Qt::WA_StyledBackground, false);
    // Qt calls the slots in the order of connection, so the layers are up to date before the zoom
    // notice is decided.
    connect(&player_, &PlayerController::changed, this, &InlinePreviewPanel::refresh);
    connect(&player_, &PlayerController::changed, this, &InlinePreviewPanel::showZoomSaveState);
    connect(&player_, &PlayerController::warningMessage, this, [this](const QString& message, const QString& code) {
        if (!uiState_) return;
        HomeUiNotice notice;
        // A code with a text of ours is shown in the language shown; the native message otherwise.
        notice.messageId = HomeErrorMapper::textId(code);
        if (!notice.messageId) notice.message = message;
        notice.tone = HomeUiNoticeTone::warning;
        uiState_->setNotice(notice);
    });
    refresh();
}

void InlinePreviewPanel::setParams(Params params) {
    params_ = std::move(params);
    refresh();
}

double InlinePreviewPanel::coverOpacity() const {
    // cover_ only ever holds a BlackCover, which makes the cast valid. Without a cover, as in the
    // error view, the answer is 0.
    auto* cover = static_cast<BlackCover*>(cover_.data());
    return cover ? cover->opacity : 0.0;
}

// Chooses between the error view and the layered surface; touches only what changed.
void InlinePreviewPanel::refresh() {
    // While the loading layer is asked for, an error waits; the setParams() that ends loading runs
    // refresh() again and brings it up.
    const bool error = !params_.showLoadingOverlay && player_.errorMessage().has_value();
    if (error) showErrorView();
    else showSurface();
}

void InlinePreviewPanel::showSurface() {
    if (errorView_) {
        delete errorView_;
        // Forgotten along with the view: a new one starts with an empty label, and if the same
        // error came back, the comparison in showErrorView() would skip setting its text.
        shownError_.reset();
        shownCode_.reset();
    }
    if (!host_) {
        host_ = new InlinePreview(
            [this](int64_t) {
                // Reads params_ when the view reports, so it calls the callback from the latest
                // setParams().
                if (params_.onHostMounted) params_.onHostMounted();
            },
            this);
        cover_ = new BlackCover(this);
        // Empty marks a cover that has not been set yet. applyCover() below is then told not to
        // animate, so a new cover takes its state at once and only later changes fade.
        coverOpaque_.reset();
        host_->show();
        cover_->show();
        layoutLayers();
    }
    applyCover(coverOpaque_.has_value());
    if (params_.showLoadingOverlay && !loading_) {
        auto* layer = new LoadingLayer(this);
        loading_ = layer;
        loadingText_ = layer->text;
        layoutLayers();
        // Needs loadingText_ from above, as relabel() fills in only the labels that exist.
        relabel();
        layer->show();
    } else if (!params_.showLoadingOverlay && loading_) {
        delete loading_;
    }
}

void InlinePreviewPanel::showErrorView() {
    if (host_) {
        delete host_;  // releases the native view
        delete cover_;
        delete loading_;
        // This fade belonged to the cover just deleted; the next cover begins without it.
        if (coverAnimation_) coverAnimation_->stop();
    }
    if (!errorView_) {
        auto* view = new QWidget(this);
        view->setObjectName("inline_preview_error_view");
        auto* column = new QVBoxLayout(view);
        column->addStretch();
        column->addWidget(new ErrorSymbol(view), 0, Qt::AlignHCenter);
        column->addSpacing(12);
        errorText_ = new QLabel(view);
        errorText_->setObjectName("inline_preview_error_message");
        errorText_->setStyleSheet("color: white; background: transparent;");
        errorText_->setAlignment(Qt::AlignCenter);
        errorText_->setWordWrap(true);
        column->addWidget(errorText_);
        column->addSpacing(16);
        auto* row = new QHBoxLayout();
        row->addStretch();
        closeButton_ = new ui::AppButton(
            QString(), [this] { if (params_.onClosePreview) params_.onClosePreview(); }, view,
            ui::AppButtonVariant::secondary, ui::AppButtonSize::compact);
        closeButton_->setObjectName("preview_close_button");
        row->addWidget(closeButton_);
        openFolderButton_ = new ui::AppButton(
            QString(), [this] { if (openSaveFolder_) openSaveFolder_(); }, view, ui::AppButtonVariant::secondary,
            ui::AppButtonSize::compact);
        openFolderButton_->setObjectName("preview_open_folder_button");
        row->addSpacing(8);
        row->addWidget(openFolderButton_);
        row->addStretch();
        column->addLayout(row);
        column->addStretch();
        errorView_ = view;
        layoutLayers();
        view->show();
    }
    // Reached on each player change in this state, but sets the text only when the error or its
    // code differs from the one shown.
    if (shownError_ != player_.errorMessage() || shownCode_ != player_.errorCode()) {
        shownError_ = player_.errorMessage();
        shownCode_ = player_.errorCode();
        errorText_->setText(QString::fromStdString(shownError_.value_or("")));
    }
    // With code "ASSET_INVALID" and a preview path the button shows; with an empty path it stays
    // hidden whatever the code.
    openFolderButton_->setVisible(!params_.previewPath.isEmpty() && offersOpenFolder(player_.errorCode()));
    relabel();
}

// A zoom edit the recording's file did not take would be missing from the export: the error
// stays shown until a later save writes the whole list.
void InlinePreviewPanel::showZoomSaveState() {
    const ZoomEditorController* editor = player_.zoomEditor();
    // No editor counts as no failure, so a shown notice is also withdrawn once the player has no
    // editor.
    const bool failed = editor && editor->saveFailed();
    // Acts on transitions only: repeated changes during one failure do not raise the notice again.
    // Without a UI state the flag is left as it is.
    if (failed == zoomSaveFailedShown_ || !uiState_) return;
    zoomSaveFailedShown_ = failed;
    HomeUiNotice notice{std::nullopt, std::nullopt, HomeUiNoticeTone::error, std::nullopt, "notice.zoomSaveFailed"};
    if (failed) uiState_->setNotice(notice);
    else if (uiState_->notice() && uiState_->notice()->sameAs(notice)) uiState_->clearNotice();
}

void InlinePreviewPanel::relabel() {
    const auto& l10n = PlatformApp::l10nOf(this);
    if (loadingText_) loadingText_->setText(l10n.text("preview.preparing"));
    if (closeButton_) closeButton_->setLabel(l10n.text("preview.close"));
    if (openFolderButton_) openFolderButton_->setLabel(l10n.text("preview.openFolder"));
}

// Opaque while the surface is hidden, transparent once it is visible; a change fades over 180 ms.
void InlinePreviewPanel::applyCover(bool animate) {
    auto* cover = static_cast<BlackCover*>(cover_.data());
    if (!cover) return;
    const bool opaque = !params_.surfaceVisible;
    // An empty coverOpaque_ equals neither true nor false, so a new cover always gets past this
    // test. A repeated refresh() with the same visibility ends here and leaves a running fade
    // alone.
    if (coverOpaque_ == opaque) return;
    coverOpaque_ = opaque;
    const double target = opaque ? 1.0 : 0.0;
    if (coverAnimation_) coverAnimation_->stop();
    if (!animate) {
        cover->opacity = target;
        cover->update();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kCoverFadeMs);
    // Starts from the present opacity, so a change midway does not jump: a fade to 0 stopped at
    // 0.4 goes back from 0.4 to 1.
    animation->setStartValue(cover->opacity);
    animation->setEndValue(target);
    // The animation is a child of the panel, not of the cover, and may outlive it; the guard turns
    // late ticks into no-ops.
    QPointer<QWidget> guard = cover_;
    connect(animation, &QVariantAnimation::valueChanged, this, [guard](const QVariant& v) {
        if (!guard) return;
        static_cast<BlackCover*>(guard.data())->opacity = v.toDouble();
        guard->update();
    });
    coverAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void InlinePreviewPanel::layoutLayers() {
    // One pixel is left free all round for the border drawn by paintEvent(); a 400 x 300 panel
    // gives its layers 398 x 298.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    for (QWidget* layer : {static_cast<QWidget*>(host_), static_cast<QWidget*>(cover_),
                           static_cast<QWidget*>(loading_), static_cast<QWidget*>(errorView_)}) {
        if (layer) layer->setGeometry(inner);
    }
    // Raised in this order, the loading layer ends above the cover, and both lie above the native
    // view.
    if (cover_) cover_->raise();
    if (loading_) loading_->raise();
}

void InlinePreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLayers();
}

void InlinePreviewPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) relabel();
}

void InlinePreviewPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Connects once; otherwise each further show would add another connection and relabel
    // repeatedly.
    if (relabelHooked_) return;
    relabelHooked_ = true;
    if (auto* app = PlatformApp::of(this)) connect(app, &PlatformApp::refreshRequested, this, [this] {
        relabel();
        update();
    });
    relabel();
}

void InlinePreviewPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& theme = ui::themeOf(this);
    // The error view paints no background of its own and its text is white, so the panel supplies
    // the black.
    p.fillRect(rect(), errorView_ ? QColor(Qt::black) : theme.scaffoldBackground);
    QColor border = theme.divider;
    border.setAlphaF(0.10);
    p.setPen(QPen(border, 1));
    // Half a pixel inward puts the 1 px line on the centres of the outermost pixels, where it
    // stays sharp.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace pelorin::app
