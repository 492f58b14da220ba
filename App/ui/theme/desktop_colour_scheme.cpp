/*
 * Works out whether the desktop prefers dark from two sources and signals when the combined answer
 * changes. The constructor reads the configuration files at once, so prefersDark has an answer
 * before the event loop runs, and then asks the settings portal asynchronously. The portal's reply
 * and its later change signals both end in setPortalValue, the one place that writes portal_. The
 * files are read just that once; later changes arrive through the portal.
 */
#include "App/ui/theme/desktop_colour_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QStandardPaths>

namespace pelorin::ui {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColourScheme = "color-scheme";

// A file that cannot be opened reads as empty text, which the parsers treat as nothing published.
// The cap bounds the read if the file is unexpectedly large.
QString readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(64 * 1024));
}

// The value of `key` in `[section]` of an ini text, or none.
std::optional<QString> iniValue(const QString& text, const QString& section, const QString& key) {
    // The first match wins. A key with nothing after the "=" returns an empty string, not none, so
    // callers can tell the two apart. A commented line such as "#key=1" does not match, because
    // the "#" stays part of the name.
    bool inSection = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        if (!inSection) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

// D-Bus variants can be nested, so this peels layers until a plain value is left; toUInt on the
// wrapper itself would not give the number.
QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

}  // namespace

DesktopColourScheme& DesktopColourScheme::instance() {
    static DesktopColourScheme scheme(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), true);
    return scheme;
}

DesktopColourScheme::DesktopColourScheme(QString configDir, bool askPortal, QObject* parent)
    : QObject(parent), files_(readFiles(configDir)) {
    if (askPortal) askThePortal();
}

// Tests whether the portal has answered, not what it said: an answer of light still overrides
// files that say dark.
std::optional<bool> DesktopColourScheme::prefersDark() const { return portal_ ? portal_ : files_; }

std::optional<bool> DesktopColourScheme::fromPortalValue(uint value) {
    if (value == 1) return true;
    if (value == 2) return false;
    return std::nullopt;
}

std::optional<bool> DesktopColourScheme::fromGtkSettings(const QString& text) {
    const QString section = QStringLiteral("Settings");
    // Only a true value settles the matter here. With "0" and a theme named "Adwaita-dark", the
    // name below decides and the result is dark.
    if (auto prefer = iniValue(text, section, QStringLiteral("gtk-application-prefer-dark-theme"))) {
        const QString v = prefer->toLower();
        if (v == QLatin1String("1") || v == QLatin1String("true")) return true;
    }
    if (auto theme = iniValue(text, section, QStringLiteral("gtk-theme-name")))
        return theme->endsWith(QLatin1String("-dark"), Qt::CaseInsensitive) ||
               theme->endsWith(QLatin1String(":dark"), Qt::CaseInsensitive);
    // Reached only without a theme name: the key is present but not true, which counts as light
    // instead of no answer.
    if (iniValue(text, section, QStringLiteral("gtk-application-prefer-dark-theme"))) return false;
    return std::nullopt;
}

std::optional<bool> DesktopColourScheme::fromKdeGlobals(const QString& text) {
    auto scheme = iniValue(text, QStringLiteral("General"), QStringLiteral("ColorScheme"));
    if (!scheme || scheme->isEmpty()) return std::nullopt;
    return scheme->contains(QLatin1String("dark"), Qt::CaseInsensitive);
}

std::optional<bool> DesktopColourScheme::readFiles(const QString& configDir) const {
    if (configDir.isEmpty()) return std::nullopt;
    // The first file with an answer ends the search, even if that answer is light, so GTK 4
    // outranks GTK 3 and both outrank KDE.
    for (const char* gtk : {"/gtk-4.0/settings.ini", "/gtk-3.0/settings.ini"})
        if (auto dark = fromGtkSettings(readSmallFile(configDir + QLatin1String(gtk)))) return dark;
    return fromKdeGlobals(readSmallFile(configDir + QStringLiteral("/kdeglobals")));
}

void DesktopColourScheme::askThePortal() {
    // Without an announced session bus there is no portal; the bus is not launched for it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Subscribing before the read means a change made while the read is under way is not missed.
    // This connect takes the slot by its string signature, so renaming portalSettingChanged or
    // altering its parameters fails at run time, not at compile time.
    bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface,
                                                       QStringLiteral("Read"));
    read << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColourScheme);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    // Passing this as context drops the callback if the object is destroyed first. On an error
    // portal_ is left alone, and the files go on deciding until a signal brings a value.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QVariant> reply = *w;
        if (!reply.isError()) setPortalValue(unwrap(reply.value()).toUInt());
        w->deleteLater();
    });
}

void DesktopColourScheme::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == QLatin1String(kAppearance) && key == QLatin1String(kColourScheme))
        setPortalValue(unwrap(value.variant()).toUInt());
}

void DesktopColourScheme::setPortalValue(uint value) {
    const auto next = fromPortalValue(value);
    if (next == portal_) return;
    // The old answer must be taken before portal_ changes. Comparing answers and not portal values
    // avoids needless signals: with files saying light, a first portal value of 2 changes nothing
    // for listeners. A value of 0 clears portal_ and hands the decision back to the files.
    const auto before = prefersDark();
    portal_ = next;
    if (prefersDark() != before) emit changed();
}

}  // namespace pelorin::ui
