#pragma once
// The toolbar as drawn: the 46-high row (title; while recording the elapsed pill; the auto-stop
// pill; Export when it may run; the settings button) above the status area, which slides open
// (160 ms) when the strip gets a lane and closes when the last lane goes; later height changes
// of the strip animate over 180 ms. Each setter touches only what changed.
// Threads and ownership: main thread; children only.
#include "App/app/home/toolbar/toolbar_presentation.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace pelorin::app {

class SurfaceFrame;
class ToolbarPill;
class ToolbarExportButton;
class ToolbarSettingsButton;
class ToolbarStatusStrip;

class DesktopToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 46;
    static constexpr int kAppearMs = 160;
    static constexpr int kResizeMs = 180;

    explicit DesktopToolbar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // The elapsed pill shows while recording: the label, or "Recording" without one.
    void setRecording(bool recording, const std::optional<QString>& label);
    void setAutoStopLabel(const std::optional<QString>& label);
    void setOnExport(std::function<void()> onExport);
    void setOnOpenSettings(std::function<void()> onOpenSettings);
    void setNotice(std::optional<ToolbarNoticePresentation> notice);
    void setExportStatus(const std::optional<ToolbarExportStatusPresentation>& status);
    void setTexts(const QString& recording, const QString& stopIn, const QString& exportLabel,
                  const QString& openSettings, const QString& exporting, const QString& showProgress);

    ToolbarStatusStrip* statusStrip() const { return strip_; }
    QWidget* statusArea() const { return statusArea_; }
    bool statusAreaOpen() const { return statusOpen_; }

private:
    void applyRecordingPill();
    void applyAutoStopPill();
    void updateStatusArea();
    void animateStatusHeight(int to, int ms, bool appearing);

    SurfaceFrame* row_;
    QLabel* title_;
    ToolbarPill* recordingPill_;
    ToolbarPill* autoStopPill_;
    ToolbarExportButton* export_;
    ToolbarSettingsButton* settings_;
    QWidget* statusArea_;
    ToolbarStatusStrip* strip_;
    QGraphicsOpacityEffect* statusOpacity_;
    QPointer<QVariantAnimation> statusAnimation_;

    bool recording_ = false;
    std::optional<QString> recordingLabel_;
    std::optional<QString> autoStopLabel_;
    std::optional<ToolbarNoticePresentation> notice_;
    std::function<void()> onExport_;
    std::function<void()> onOpenSettings_;
    QString recordingText_ = QStringLiteral("Recording");
    QString stopInText_ = QStringLiteral("Stop in ");
    bool statusOpen_ = false;
    int statusTarget_ = 0;
};

}  // namespace pelorin::app
