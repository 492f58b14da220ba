#pragma once
// The permissions page of the settings view: one card per permission (screen recording,
// microphone, camera, accessibility) with its state, whether it is required, and the buttons
// that ask for it or open its system settings page. The page reads the permissions afresh
// when shown, when the application is resumed and on "Refresh Status"; until the first read
// has ended it shows "Loading…", later reads keep the cards and disable their buttons.
//
// Threads and ownership: main thread. The section owns its own PermissionsController (not
// shared with the gate or the home page) and disposes it when it goes away.
#include "App/app/permissions/permissions_controller.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace pelorin::app {

class SectionHeader;
class SectionPage;
class SettingsCard;
class PermissionCard;

struct PermissionCardData {
    QString id;
    int glyph;
    QString title;
    QString description;
    bool isRequired;
    bool granted;
    std::optional<QString> primaryLabel;
    std::function<void()> onPrimary;
    std::optional<QString> secondaryLabel;
    std::function<void()> onSecondary;
};

class PermissionsSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsSettingsSection(NativeBridge& bridge, QWidget* parent = nullptr,
                                        StoreOpener openStore = sharedStoreOpener());
    ~PermissionsSettingsSection() override;

    PermissionsController& controller() { return controller_; }
    bool hasLoadedOnce() const { return hasLoadedOnce_; }
    // The four cards' contents as they are now, in order.
    std::vector<PermissionCardData> cardData() const;

private:
    void refreshPermissions();
    Task<void> refreshAction();
    void rebuild();

    PermissionsController controller_;
    bool hasLoadedOnce_ = false;
    SectionPage* page_;
    SettingsCard* card_;
    SectionHeader* header_;
    QWidget* body_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pelorin::app
