#pragma once
// The camera overlay: one camera's live picture in a small frameless floating window that
// stays above ordinary windows on every desktop and is recorded with the screen. Owned by the
// recording facade for the life of the process; the facade alone decides when it shows, which
// camera and display it uses and how it looks. Log category "CameraOverlay".
//
// Threads and ownership: every operation runs on the main thread. show() opens the camera
// stream, whose thread ("camera.processing.queue") keys each frame when the colour key is on
// and hands the picture to the main thread holding the overlay weakly; a frame that arrives
// after hide() or after the overlay is gone is dropped. hide() stops and joins the stream.
// Spaces: frames, origins and visible frames are global bottom-left points (y up).
#include "Engine/ChannelError.h"
#include "Frameworks/Capture/CameraSystem.h"
#include "Frameworks/Graphics/Geometry.h"
#include "Runner/Capture/CaptureTypes.h"
#include "Runner/Preferences/PreferencesStore.h"

#include <QColor>
#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace pelorin {

class CameraOverlayWindow;
class OverlayInteractiveView;
struct ChromaKeySettings;

class CameraOverlay {
public:
    using Completion = std::function<void(std::optional<engine::ChannelError>)>;

    // The V4L2 cameras of the system.
    CameraOverlay();
    // Tests give their own camera system.
    explicit CameraOverlay(std::shared_ptr<capture::CameraSystem> cameras);
    ~CameraOverlay();
    CameraOverlay(const CameraOverlay&) = delete;
    CameraOverlay& operator=(const CameraOverlay&) = delete;

    // --- Fields the facade writes directly -----------------------------------------------
    std::optional<DisplayID> targetDisplayID;  // display of the next show and grid placement
    int position = 3;                          // 0 top-left, 1 top-right, 2 bottom-left, else bottom-right
    double preferredSize = 220;                // side of the square camera content, points
    std::function<void(double x, double y)> onMovedNormalized;  // after each user drag step
    std::function<void()> onWindowChanged;  // a window was built (a new X window id) or removed
    std::atomic<double> chromaKeyStrength{0.4};  // read by every keyed frame

    // --- The window ----------------------------------------------------------------------
    // The floating window while shown, else nullptr.
    QWidget* window() const;
    // Its X window id (what the capture keeps in the picture), while shown.
    std::optional<WindowID> windowNumber() const;
    // The window's content view while shown (it paints the camera content).
    OverlayInteractiveView* view() const;

    // --- Showing and placing -------------------------------------------------------------
    // Shows the overlay at `size` (else preferredSize; never below 120). Completes exactly once,
    // before returning: none, "NO_CAMERA" or "CAMERA_INPUT_ERROR".
    void show(std::optional<double> size, const char* callerFile, int callerLine, Completion completion);
    void hide();
    void resize(double size);
    void setFrame(double x, double y, double width, double height);
    void updatePosition(int index);
    void applyCustomNormalizedCenter(double x, double y);
    void setDevice(std::optional<std::string> id);
    void setChromaKeyEnabled(bool enabled);

    // --- Look ------------------------------------------------------------------------------
    void updateStyle(CameraOverlayShapeID shape, int shadow, int border, double roundness);
    void setOpacity(double value);
    void setBorderWidth(double width);
    void setBorderColor(const QColor& colour);
    void setMirrored(bool mirrored);
    void setRecordingHighlight(bool enabled);
    void setRecordingHighlightStrength(double strength);
    void updateRecordingHighlight();
    void setChromaKeyColor(const QColor& colour);

    // --- State, as fields of the overlay -----------------------------------------------------
    const std::optional<std::string>& deviceId() const { return deviceId_; }
    bool isCustomPosition() const { return isCustomPosition_; }
    gfx::Point customOrigin() const { return customOrigin_; }
    std::optional<gfx::Point> customNormalizedCenter() const { return customNormalizedCenter_; }
    std::optional<bool> activeChromaKeyEnabled() const { return activeChromaKeyEnabled_; }
    const std::optional<std::string>& activeDeviceId() const { return activeDeviceId_; }
    bool hasSession() const { return stream_ != nullptr; }
    CameraOverlayShapeID shape() const { return shape_; }
    int shadow() const { return shadow_; }
    int border() const { return border_; }
    double roundness() const { return roundness_; }
    double opacity() const { return opacity_; }
    bool isMirrored() const { return isMirrored_; }
    bool chromaKeyEnabled() const { return chromaKeyEnabled_; }
    QColor chromaKeyColor() const { return chromaKeyColor_; }
    double borderWidth() const { return borderWidth_; }
    QColor borderColor() const { return borderColor_; }
    bool recordingHighlightEnabled() const { return recordingHighlightEnabled_; }
    double recordingHighlightStrength() const { return recordingHighlightStrength_; }
    // The window's frame (global bottom-left points) while shown.
    std::optional<gfx::Rect> windowFrame() const;

    static constexpr double kShadowPadding = 6.0;
    static constexpr double kMinimumSize = 120.0;

private:
    struct FrameSink;
    bool pipelineChanged() const;
    void preserveCustomPosition(double requestedSize);
    std::optional<engine::ChannelError> buildSession(std::optional<capture::CameraDevice> device);
    gfx::Point originForNewWindow(double contentSide);
    void buildWindow(gfx::Point origin, double contentSide);
    void moveWindowOrigin(gfx::Point origin);
    void setWindowFrame(const gfx::Rect& frame);
    void applyStyle();
    void presentFrame(QImage picture);
    void handlePositionChanged(std::optional<gfx::Point> normalized, gfx::Point origin);
    gfx::Point gridOrigin(int index, double contentSide);
    gfx::Rect gridRect() const;
    gfx::Rect customVisibleFrame(bool windowBeingBuilt) const;
    bool mirrorInView() const;

    std::shared_ptr<capture::CameraSystem> cameras_;
    std::optional<std::string> deviceId_;
    std::unique_ptr<capture::CameraStream> stream_;
    std::unique_ptr<CameraOverlayWindow> window_;
    std::shared_ptr<FrameSink> sink_;
    bool sessionKeyed_ = false;  // pipeline kind of the running stream
    bool isCustomPosition_ = false;
    gfx::Point customOrigin_;
    std::optional<gfx::Point> customNormalizedCenter_;
    std::optional<bool> activeChromaKeyEnabled_;
    std::optional<std::string> activeDeviceId_;
    CameraOverlayShapeID shape_ = CameraOverlayShapeID::squircle;
    int shadow_ = 0;
    int border_ = 0;
    double roundness_ = 0;
    double opacity_ = 1.0;
    bool isMirrored_ = true;
    bool chromaKeyEnabled_ = false;
    QColor chromaKeyColor_ = QColor(0, 255, 0);
    std::shared_ptr<ChromaKeySettings> keySettings_;
    double borderWidth_ = 4.0;
    QColor borderColor_ = Qt::white;
    bool recordingHighlightEnabled_ = false;
    double recordingHighlightStrength_ = 0.7;
};

}  // namespace pelorin
