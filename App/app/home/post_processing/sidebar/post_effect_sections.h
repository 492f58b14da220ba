#pragma once
// The Effects and Export tabs' sections: PostCursorSection (show cursor, size, missing-data
// warning), PostZoomSection (zoom switch and intensity), PostAudioSection (volume and gain,
// disabled with a notice when the open recording has no sound) and PostExportSettingsSection
// (loudness normalisation on export and its target).
#include "App/app/home/post_processing/sidebar/post_sidebar_model.h"

#include <QWidget>

namespace pelorin::ui {
class AppInlineNotice;
class AppToggleRow;
}  // namespace pelorin::ui

namespace pelorin::app {

class AppLocalizations;
class SidebarSlider;

class PostCursorSection : public QWidget, public PostSidebarSection {
    Q_OBJECT
public:
    PostCursorSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks, QWidget* parent);
    void showValues(const PostSidebarValues& v) override;

private:
    const PostSidebarCallbacks& callbacks_;
    ui::AppToggleRow* toggle_;
    ui::AppInlineNotice* missing_;
    SidebarSlider* size_;
};

class PostZoomSection : public QWidget, public PostSidebarSection {
    Q_OBJECT
public:
    PostZoomSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks, QWidget* parent);
    void showValues(const PostSidebarValues& v) override;

private:
    const PostSidebarCallbacks& callbacks_;
    ui::AppToggleRow* toggle_;
    SidebarSlider* intensity_;
};

class PostAudioSection : public QWidget, public PostSidebarSection {
    Q_OBJECT
public:
    PostAudioSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks, QWidget* parent);
    void showValues(const PostSidebarValues& v) override;

private:
    const PostSidebarCallbacks& callbacks_;
    SidebarSlider* volume_;
    SidebarSlider* gain_;
    ui::AppInlineNotice* noAudio_;
};

class PostExportSettingsSection : public QWidget, public PostSidebarSection {
    Q_OBJECT
public:
    PostExportSettingsSection(const AppLocalizations& l10n, const PostSidebarCallbacks& callbacks, QWidget* parent);
    void showValues(const PostSidebarValues& v) override;

private:
    const PostSidebarCallbacks& callbacks_;
    ui::AppToggleRow* toggle_;
    SidebarSlider* target_;
};

// "Off" at 0 dB, else "+N dB" written "+6dB".
QString gainText(const AppLocalizations& l10n, double db);

}  // namespace pelorin::app
