#pragma once
// InlinePreviewPanel: the recording shown in place after a recording stops. Hosts the native
// preview view (InlinePreview) under a black cover and the "Preparing preview..." layer, or,
// once loading has ended and the player reports an error, an error view in their place (the
// native view is then released). Player warnings become warning notices on the toolbar.
// Threads and ownership: main thread; borrows the player and the UI state, owns its layers.
#include "App/app/home/home_ui_state.h"
#include "App/core/preview/player_controller.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QVariantAnimation;

namespace pelorin::ui {
class AppButton;
}

namespace pelorin::app {

class InlinePreview;

class InlinePreviewPanel : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString previewPath;  // "" when none
        std::function<void()> onHostMounted;
        bool showLoadingOverlay = false;
        bool surfaceVisible = false;
        std::function<void()> onClosePreview;
    };
    static constexpr int kCoverFadeMs = 180;

    // `uiState` takes the warnings (may be null); `openSaveFolder` is the error view's
    // "Open Folder" action.
    InlinePreviewPanel(PlayerController& player, HomeUiState* uiState, std::function<void()> openSaveFolder,
                       Params params, QWidget* parent = nullptr);

    void setParams(Params params);
    const Params& params() const { return params_; }

    bool showsErrorView() const { return errorView_ != nullptr; }
    InlinePreview* host() const { return host_; }
    // The black cover's opacity now (0 transparent, 1 opaque).
    double coverOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showSurface();
    void showErrorView();
    void relabel();
    void layoutLayers();
    void applyCover(bool animate);
    void showZoomSaveState();

    PlayerController& player_;
    QPointer<HomeUiState> uiState_;
    std::function<void()> openSaveFolder_;
    Params params_;

    QPointer<InlinePreview> host_;
    QPointer<QWidget> cover_;
    QPointer<QWidget> loading_;
    QPointer<QLabel> loadingText_;
    QPointer<QWidget> errorView_;
    QPointer<QLabel> errorText_;
    QPointer<ui::AppButton> closeButton_;
    QPointer<ui::AppButton> openFolderButton_;
    QPointer<QVariantAnimation> coverAnimation_;
    std::optional<bool> coverOpaque_;
    std::optional<std::string> shownError_;
    std::optional<std::string> shownCode_;
    bool relabelHooked_ = false;
    bool zoomSaveFailedShown_ = false;
};

}  // namespace pelorin::app
