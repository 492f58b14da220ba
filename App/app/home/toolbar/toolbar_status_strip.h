#pragma once
// The strip below the toolbar row: the notice lane (tone colours, icon, the whole text on as
// many lines as it needs, an optional text action and a dismiss button) above the export lane (progress
// indicator, "Exporting...", "Show progress"), 4 apart when both show.
// Threads and ownership: main thread; children only.
#include "App/app/home/toolbar/toolbar_presentation.h"

#include <QWidget>

class QLabel;

namespace pelorin::ui {
class WrappingLabel;
}

namespace pelorin::app {

class SurfaceFrame;
class ToolbarProgressIndicator;
class ToolbarTextAction;

class ToolbarStatusStrip : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarStatusStrip(QWidget* parent = nullptr);

    void setNotice(const std::optional<ToolbarNoticePresentation>& notice);
    void setExportStatus(const std::optional<ToolbarExportStatusPresentation>& status);
    // Texts that come from the app language.
    void setTexts(const QString& exporting, const QString& showProgress);
    bool hasContent() const { return notice_.has_value() || exportStatus_.has_value(); }

private:
    void refreshNoticeLook();

    std::optional<ToolbarNoticePresentation> notice_;
    std::optional<ToolbarExportStatusPresentation> exportStatus_;
    QString exportingText_ = QStringLiteral("Exporting... ");
    SurfaceFrame* noticeLane_;
    QWidget* noticeIcon_;
    ui::WrappingLabel* noticeText_;
    ToolbarTextAction* noticeAction_;
    QWidget* dismiss_;
    SurfaceFrame* exportLane_;
    ToolbarProgressIndicator* progress_;
    QLabel* exportText_;
    ToolbarTextAction* showProgress_;
};

}  // namespace pelorin::app
