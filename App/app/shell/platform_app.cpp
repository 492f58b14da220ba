#include "App/app/shell/platform_app.h"

#include "App/app/home/home_page.h"
#include "App/app/infrastructure/error/global_error_handlers.h"
#include "App/app/permissions/screens/permissions_gate.h"
#include "App/app/settings/app_settings_view.h"
#include "App/ui/platform/widgets/app_dialog.h"
#include "App/ui/theme/desktop_colour_scheme.h"
#include "App/ui/theme/theme_host.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace pelorin::app {

PlatformApp::PlatformApp(NativeBridge& bridge, SettingsController& settings, QWidget* parent,
                         NativeStringsBridge* strings, StoreOpener openStore)
    : QWidget(parent), bridge_(bridge), settings_(settings),
      ownStrings_(strings ? nullptr : std::make_unique<NativeStringsBridge>(bridge)),
      strings_(strings ? strings : ownStrings_.get()), providers_(new AppProviders(bridge, settings, this, openStore ? std::move(openStore) : sharedStoreOpener())),
      l10n_(&AppLocalizations::of(AppLanguage::en)) {
    setObjectName(QStringLiteral("platform_app"));
    setProperty("pelorinProviders", QVariant::fromValue<QObject*>(providers_));
    setProperty("pelorinPlatformApp", QVariant::fromValue<QObject*>(this));
    // A dialog's default "OK" is in the language of the window it opens over.
    ui::AppDialog::setOkLabelProvider([](const QWidget* context) { return l10nOf(context).text("common.ok"); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("route_stack"));
    layout->addWidget(stack_);

    applySettings(false);
    QWidget* home = GlobalErrorHandlers::buildGuarded(
        [&] {
            // The home page is built when the gate first shows it, not during onboarding.
            auto buildHome = [this]() -> QWidget* { return new HomePage(l10n_->appTitle(), AppScope{bridge_, settings_}); };
            return static_cast<QWidget*>(new PermissionsGate(bridge_, PermissionsGate::ChildBuilder(buildHome), stack_,
                                                                settings_.storeOpener()));
        },
        stack_);
    stack_->addWidget(home);
    connect(&settings_, &ChangeNotifier::changed, this, &PlatformApp::scheduleRefresh);
    connect(&ui::ThemeHost::instance(), &ui::ThemeHost::switched, this, [this] {
        if (!std::exchange(refreshAfterSwitch_, false)) return;
        emit refreshRequested();
    });
    // "System Default" follows the desktop when it switches between light and dark.
    connect(&ui::DesktopColourScheme::instance(), &ui::DesktopColourScheme::changed, this, &PlatformApp::scheduleRefresh);
}

PlatformApp::~PlatformApp() = default;

PlatformApp* PlatformApp::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* app = qobject_cast<PlatformApp*>(const_cast<QWidget*>(w))) return app;
    // Overlays cover the whole window and so sit beside the root, not below it.
    if (widget) return widget->window()->findChild<PlatformApp*>();
    return nullptr;
}

const AppLocalizations& PlatformApp::l10nOf(const QWidget* widget) {
    if (auto* app = of(widget)) return app->l10n();
    return AppLocalizations::lookup(QLocale::system());
}

AppLanguage PlatformApp::resolveLanguage(AppLocaleSetting setting, const QStringList& systemLanguages) {
    switch (setting) {
    case AppLocaleSetting::en: return AppLanguage::en;
    case AppLocaleSetting::ar: return AppLanguage::ar;
    case AppLocaleSetting::ro: return AppLanguage::ro;
    case AppLocaleSetting::system: break;
    }
    return AppLocalizations::resolveSystem(systemLanguages);
}

void PlatformApp::scheduleRefresh() {
    // A burst of notifications (seven at load) gives one refresh.
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        const AppLanguage before = l10n_->language();
        applySettings(true);
        // Views that take their colours when they refresh take them again from the theme the
        // switch ends on.
        refreshAfterSwitch_ = ui::ThemeHost::instance().isAnimating();
        if (l10n_->language() == before) {
            emit refreshRequested();
            return;
        }
        relabelInSteps();
    });
}

void PlatformApp::relabelInSteps() {
    // A new language lays the tree out again and relabels, and rebuilds, much of it: done in
    // one turn of the event loop together with the repaint, it stalls the window for longer
    // than a few frames. The direction and locale were set in this turn; the views relabel in
    // the next one, and the window, its updates held meanwhile, paints once after both.
    QPointer<QWidget> host = window();
    if (relabelsInFlight_++ == 0) host->setUpdatesEnabled(false);
    QTimer::singleShot(1, this, [this, host] {
        emit refreshRequested();
        QTimer::singleShot(1, this, [this, host] {
            if (--relabelsInFlight_ != 0 || !host) return;
            host->setUpdatesEnabled(true);
            // Painted now: the update that re-enabling posts was found not to reach the screen.
            host->repaint();
        });
    });
}

void PlatformApp::applySettings(bool animate) {
    auto& host = ui::ThemeHost::instance();
    auto brightness = ui::resolveThemeMode(QString::fromStdString(themeModeName(settings_.app().themeMode())),
                                           ui::systemBrightness());
    host.setBrightness(brightness, animate);
    QStringList systemLanguages = QLocale::system().uiLanguages();
    l10n_ = &AppLocalizations::of(resolveLanguage(settings_.app().appLocale(), systemLanguages));
    applyDirection();
    setLocale(QLocale(l10n_->localeName()));
}

void PlatformApp::applyDirection() {
    setLayoutDirection(l10n_->direction());
    // Dialogs and overlays are children of the window beside this root: they take its direction.
    if (QWidget* host = window(); host != this) host->setLayoutDirection(l10n_->direction());
}

bool PlatformApp::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) applyDirection();
    return QWidget::event(event);
}

bool PlatformApp::pushNamed(const QString& route, std::function<void()> closed) {
    SettingsSection section;
    if (route == QLatin1String("/settings")) section = SettingsSection::workspace;
    else if (route == QLatin1String("/about")) section = SettingsSection::about;
    else return false;
    QWidget* page = GlobalErrorHandlers::buildGuarded(
        [&] { return static_cast<QWidget*>(new AppSettingsView(settings_, section, stack_)); }, stack_);
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
    pushed_.emplace_back(page, std::move(closed));
    return true;
}

void PlatformApp::pop() {
    if (pushed_.empty()) return;
    auto [page, closed] = std::move(pushed_.back());
    pushed_.pop_back();
    if (page) {
        stack_->removeWidget(page);
        page->deleteLater();
    }
    stack_->setCurrentIndex(pushed_.empty() ? 0 : stack_->count() - 1);
    if (closed) closed();
}

QWidget* PlatformApp::currentPage() const { return stack_->currentWidget(); }

}  // namespace pelorin::app
