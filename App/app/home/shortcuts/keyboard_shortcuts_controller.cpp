/*
 * Turns key presses and menu choices into the same set of callbacks. Once install is called, an
 * application-wide event filter sees each key press, drops those meant for something else, and
 * passes the rest to trigger, which looks up the combination in the settings and runs the callback
 * for its intent. The menus call the callbacks directly and mostly just display the combinations.
 * Bindings are read at each press, but menu texts and combinations are fixed when buildMenus runs,
 * so a change of either needs another call.
 */
#include "App/app/home/shortcuts/keyboard_shortcuts_controller.h"

#include "App/app/home/export/export_overlay.h"
#include "App/app/settings/settings_controller.h"
#include "App/ui/platform/widgets/app_dialog.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace pelorin::app {

namespace {

// Tells whether typing belongs to this widget. Read-only editors and non-editable combo boxes do
// not count, so plain-key shortcuts still work there; a spin box counts in any case.
bool isTextInput(const QWidget* w) {
    if (!w) return false;
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return !edit->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox*>(w)) return true;
    if (auto* t = qobject_cast<const QTextEdit*>(w)) return !t->isReadOnly();
    if (auto* t = qobject_cast<const QPlainTextEdit*>(w)) return !t->isReadOnly();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable();
    return false;
}

// Shift is not tested, so it does not stop Space or Enter from counting.
bool isActivateKey(const KeyCombination& c) {
    const bool plain = !c.meta && !c.control && !c.alt;
    const int key = c.qtKey();
    return plain && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
}

QAction* addItem(QMenu* menu, const QString& label, const QString& name, std::function<void()> run,
                 std::optional<KeyCombination> shown) {
    QAction* action = menu->addAction(label);
    action->setObjectName(name);
    if (shown) {
        action->setShortcut(shown->toKeySequence());
        // The key map answers the combination; the menu only shows it.
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    // An empty callback leaves the item in the menu, doing nothing. The menu is the connection's
    // context, so the connection ends with it.
    QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] {
        if (run) run();
    });
    return action;
}

}  // namespace

KeyboardShortcutsController::KeyboardShortcutsController(SettingsController& settings,
                                                         KeyboardShortcutCallbacks callbacks, QObject* parent)
    : QObject(parent), settings_(settings), callbacks_(std::move(callbacks)) {}

KeyboardShortcutsController::~KeyboardShortcutsController() { uninstall(); }

ShortcutIntent KeyboardShortcutsController::intentOf(AppShortcutAction action) {
    switch (action) {
    case AppShortcutAction::toggleRecording: return ShortcutIntent::activate;
    case AppShortcutAction::refreshDevices: return ShortcutIntent::refresh;
    case AppShortcutAction::toggleActionBar: return ShortcutIntent::toggleActionBar;
    case AppShortcutAction::cycleOverlayMode: return ShortcutIntent::cycleOverlay;
    case AppShortcutAction::exportVideo: return ShortcutIntent::exportVideo;
    case AppShortcutAction::openSettings: return ShortcutIntent::openSettings;
    }
    // Reached only for a value outside the listed enumerators.
    return ShortcutIntent::activate;
}

std::vector<std::pair<KeyCombination, ShortcutIntent>> KeyboardShortcutsController::shortcuts() const {
    std::vector<std::pair<KeyCombination, ShortcutIntent>> out;
    for (const auto& [action, combination] : settings_.shortcuts().config().bindings())
        out.emplace_back(combination, intentOf(action));
    return out;
}

// Entries may hold empty functions, which trigger checks for. onShowActionBar is absent because it
// has no intent; only its menu item runs it.
std::map<ShortcutIntent, std::function<void()>> KeyboardShortcutsController::buildActions() const {
    return {
        {ShortcutIntent::activate, callbacks_.onToggleRecording},
        {ShortcutIntent::refresh, callbacks_.onRefreshDevices},
        {ShortcutIntent::toggleActionBar, callbacks_.onToggleActionBar},
        {ShortcutIntent::cycleOverlay, callbacks_.onCycleOverlayMode},
        {ShortcutIntent::exportVideo, callbacks_.onExportVideo},
        {ShortcutIntent::openSettings, callbacks_.onOpenSettings},
    };
}

// The scan does not stop at a match, so with two actions on one combination the later one in the
// config's order wins.
std::optional<ShortcutIntent> KeyboardShortcutsController::intentFor(const KeyCombination& combination) const {
    std::optional<ShortcutIntent> found;
    for (const auto& [c, intent] : shortcuts())
        if (c == combination) found = intent;
    return found;
}

// Returns whether the combination is bound, not whether something ran: a bound combination with an
// empty callback still returns true, and eventFilter then consumes the key.
bool KeyboardShortcutsController::trigger(const KeyCombination& combination) const {
    auto intent = intentFor(combination);
    if (!intent) return false;
    auto actions = buildActions();
    if (auto& run = actions[*intent]) run();
    return true;
}

// Can be called again, for instance after a language change: the bar is emptied first. Each item
// takes its own copy of its callback.
void KeyboardShortcutsController::buildMenus(QMenuBar* bar, const AppLocalizations& l10n) const {
    bar->clear();
    // The menus of the last build are the bar's children: they go with it.
    for (QMenu* old : bar->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    const ShortcutConfig& config = settings_.shortcuts().config();
    auto binding = [&config](AppShortcutAction a) { return std::optional<KeyCombination>(config.binding(a)); };

    // The bar sits outside the screen's tree and its menus are windows: each takes the
    // language's direction itself.
    bar->setLayoutDirection(l10n.direction());
    const QString appTitle = l10n.appTitle();
    QMenu* app = bar->addMenu(appTitle);
    app->setObjectName(QStringLiteral("menu_app"));
    // Guarded, so the dialog is opened without a parent if the bar no longer exists.
    QPointer<QMenuBar> owner(bar);
    addItem(app, l10n.text("menu.about"), QStringLiteral("menu_about"),
            [owner, appTitle] {
                auto* box = new QMessageBox(QMessageBox::NoIcon, appTitle, appTitle, QMessageBox::Ok,
                                            owner ? owner->window() : nullptr);
                box->setObjectName(QStringLiteral("about_dialog"));
                box->setAttribute(Qt::WA_DeleteOnClose);
                // open() returns at once instead of blocking; the box deletes itself when closed.
                box->open();
            },
            std::nullopt);
    app->addSeparator();
    QAction* quit = addItem(app, l10n.text("menu.quit"), QStringLiteral("menu_quit"), [] { QApplication::quit(); },
                            std::nullopt);
    // Quit is not among the key map's actions, so this item has to answer its own shortcut, hence
    // the window-wide context in place of the display-only one.
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::WindowShortcut);

    QMenu* file = bar->addMenu(l10n.text("menu.file"));
    file->setObjectName(QStringLiteral("menu_file"));
    addItem(file, l10n.text("action.exportVideo"), QStringLiteral("menu_export_video"), callbacks_.onExportVideo,
            binding(AppShortcutAction::exportVideo));
    addItem(file, l10n.text("action.openSettings"), QStringLiteral("menu_open_settings"), callbacks_.onOpenSettings,
            binding(AppShortcutAction::openSettings));

    QMenu* view = bar->addMenu(l10n.text("menu.view"));
    view->setObjectName(QStringLiteral("menu_view"));
    addItem(view, l10n.text("action.refreshDevices"), QStringLiteral("menu_refresh_devices"),
            callbacks_.onRefreshDevices, binding(AppShortcutAction::refreshDevices));
    // No combination is shown: the action bar's binding toggles it, which is a different callback
    // from this item's.
    addItem(view, l10n.text("menu.showActionBar"), QStringLiteral("menu_show_action_bar"), callbacks_.onShowActionBar,
            std::nullopt);
    addItem(view, l10n.text("action.cycleOverlayMode"), QStringLiteral("menu_cycle_overlay_mode"),
            callbacks_.onCycleOverlayMode, binding(AppShortcutAction::cycleOverlayMode));

    QMenu* record = bar->addMenu(l10n.text("menu.record"));
    record->setObjectName(QStringLiteral("menu_record"));
    addItem(record, l10n.text("action.toggleRecording"), QStringLiteral("menu_toggle_recording"),
            callbacks_.onToggleRecording, binding(AppShortcutAction::toggleRecording));
    for (QMenu* menu : {app, file, view, record}) menu->setLayoutDirection(l10n.direction());
}

void KeyboardShortcutsController::install(QWidget* screen) {
    // Removes any earlier filter first, so installing for another screen simply moves the
    // controller over.
    uninstall();
    screen_ = screen;
    qApp->installEventFilter(this);
}

void KeyboardShortcutsController::uninstall() {
    // qApp is null once the application object is gone, which can be the case when the destructor
    // calls this.
    if (screen_ && qApp) qApp->removeEventFilter(this);
    screen_ = nullptr;
}

// Returning true consumes the press; handing it to the base class lets it travel on. Each test
// below rules out one reason to leave the key alone, and only a press that passes them all reaches
// trigger. An unbound combination comes back false and travels on too.
bool KeyboardShortcutsController::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the events of the whole application, so the cheap tests come first.
    // isWidgetType also makes the cast below valid.
    if (event->type() != QEvent::KeyPress || !screen_ || !screen_->isVisible() || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* target = static_cast<QWidget*>(watched);
    QWidget* window = screen_->window();
    if (target->window() != window) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    auto combination = KeyCombination::fromKeyPress(key->key(), key->modifiers());
    if (!combination) return QObject::eventFilter(watched, event);
    // An open menu or dialog keeps its keys.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget() || ui::AppDialog::openIn(window) ||
        ExportOverlay::openIn(window))
        return QObject::eventFilter(watched, event);
    QWidget* focus = QApplication::focusWidget();
    const bool plain = !combination->meta && !combination->control && !combination->alt;
    // With a text field focused, a bare R is typed, while Ctrl+R can still act as a shortcut.
    if (plain && isTextInput(focus)) return QObject::eventFilter(watched, event);
    // A focused control of the screen gets Space and Enter first: while the press travels from
    // it up towards the screen it is left alone; what reaches the screen untaken is answered.
    const bool controlFocused = focus && focus != screen_ && screen_->isAncestorOf(focus);
    // Qt offers an unaccepted key press to each parent in turn, and the filter sees every stop.
    // With a button in a panel of the screen focused, Space is left alone at the button and at the
    // panel. At the screen itself this is false, as a widget is not its own ancestor, so the
    // shortcut runs there if neither took the key.
    const bool onTheWayUp = target == focus || (target->isAncestorOf(focus) && screen_->isAncestorOf(target));
    if (isActivateKey(*combination) && controlFocused && onTheWayUp) return QObject::eventFilter(watched, event);
    return trigger(*combination);
}

}  // namespace pelorin::app
