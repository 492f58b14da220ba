#pragma once
// The About section: the product header (name, version and build, one line of description;
// five taps on it show or hide the developer card with the build metadata), "Check for
// Updates", and four link cards that open the maker's pages or a support e-mail through the
// desktop's URL opener. Links the opener cannot open are ignored.
// Threads and ownership: main thread; borrows the shared NativeBridge.
#include "App/app/config/app_version_info.h"
#include "App/core/bridges/native_bridge.h"
#include "App/ui/platform/widgets/app_inline_notice.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace pelorin::ui { class AppButton; class AppIconButton; class StyledLabel; }

namespace pelorin::app {

class SettingsCard;

// Whether the URL opener takes a link (http, https or mailto), and opening it: `opened` is told
// later, on the main thread, whether a browser or mail program started for it.
struct UrlOpener {
    static bool canOpen(const QUrl& url);
    static void open(const QUrl& url, std::function<void(bool opened)> opened);
};

// The product header with the developer card behind five taps.
class AboutSection : public QWidget {
    Q_OBJECT
public:
    explicit AboutSection(std::optional<AppVersionInfo> info, QWidget* parent = nullptr);
    void setInfo(std::optional<AppVersionInfo> info);
    void tapHeader();
    bool developerCardShown() const { return cardShown_; }
    const std::optional<QString>& noticeMessage() const { return notice_; }
    ui::AppInlineNoticeVariant noticeVariant() const { return variant_; }
    // "Commit: …\nBranch: …\nBuild: …".
    static QString clipboardText();
    void relabel();
    void setNotice(const char* textId, ui::AppInlineNoticeVariant variant);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void copyMetadata();

    std::optional<AppVersionInfo> info_;
    int taps_ = 0;
    bool cardShown_ = false;
    std::optional<QString> notice_;
    const char* noticeId_ = nullptr;
    ui::AppInlineNoticeVariant variant_ = ui::AppInlineNoticeVariant::info;
    ui::AppInlineNotice* noticeView_;
    QWidget* noticeGap_;
    QWidget* header_;
    ui::StyledLabel* name_;
    ui::StyledLabel* version_;
    ui::StyledLabel* tagline_;
    QWidget* reveal_;
    QWidget* card_;
    std::vector<std::pair<ui::StyledLabel*, const char*>> rowLabels_;
    ui::StyledLabel* cardTitle_;
    ui::AppIconButton* copy_;
    QVariantAnimation* revealAnimation_;
    double revealValue_ = 0;
};

struct LinkItem {
    const char* labelId;
    QString url;
    int glyph;
};

class AboutSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit AboutSettingsSection(NativeBridge& bridge, QWidget* parent = nullptr);
    AboutSection* aboutSection() const { return about_; }
    static std::vector<LinkItem> links();
    // What a link card shows under its label.
    static QString linkCaption(const QString& url);
    // A link card's width for the width available to the row of cards.
    static int linkCardWidth(int available);
    // A link that could not be opened is told in a message over `context`.
    static void launchUrl(const QString& url, QWidget* context = nullptr);

private:
    void relabel();
    Task<void> checkForUpdates();
    void showUpdateCheckFailed();

    NativeBridge& bridge_;
    AboutSection* about_;
    SettingsCard* aboutCard_;
    SettingsCard* linksCard_;
    ui::AppButton* checkUpdates_;
    std::vector<QWidget*> linkCards_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
