/*
 * Turns a text id into the string of one language, and a system locale name into one of the
 * supported languages. The concrete classes differ only in the column they read; text() adds the
 * fallbacks and format() builds on text(). All of them share one index over the text table, built
 * at the first lookup and only read afterwards.
 */
#include "App/l10n/app_localizations.h"

#include "App/l10n/text_table.h"

#include <QRegularExpression>

#include <string>
#include <unordered_map>

namespace pelorin::app {

namespace {

// Maps each id to its row. The keys and pointers refer into textTable(), whose static vector must
// therefore never change or move. For a duplicate id, emplace() keeps the first row.
struct Index {
    std::unordered_map<std::string_view, const TextRow*> rows;
    Index() {
        for (const auto& row : textTable()) rows.emplace(row.id, &row);
    }
};

const TextRow* findRow(std::string_view id) {
    // Initialised once even when several threads make the first lookup together.
    static const Index index;
    auto it = index.rows.find(id);
    return it == index.rows.end() ? nullptr : it->second;
}

}  // namespace

QString AppLocalizations::localeName() const {
    switch (language()) {
    case AppLanguage::ar: return QStringLiteral("ar");
    case AppLanguage::en: return QStringLiteral("en");
    case AppLanguage::ro: return QStringLiteral("ro");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("en");
}

QString AppLocalizations::text(std::string_view id) const {
    // An empty translation counts as missing, just like a null one, and falls through to English.
    if (const char* own = lookupOwn(id); own && *own) return QString::fromUtf8(own);
    if (const TextRow* row = findRow(id)) return QString::fromUtf8(row->en);
    return QString::fromUtf8(id.data(), qsizetype(id.size()));
}

QString AppLocalizations::format(std::string_view id, const QStringList& args) const {
    QString s = text(id);
    // Replaces each occurrence of the placeholder: "Default: {0}" with "Videos" gives "Default:
    // Videos" in English. Placeholders without an argument stay as they are.
    for (int i = 0; i < args.size(); ++i) s.replace(QStringLiteral("{%1}").arg(i), isolate(args[i]));
    return s;
}

// An empty run gets no isolates, so an empty text stays empty.
QString isolatedRun(const QString& run) { return run.isEmpty() ? run : QChar(0x2068) + run + QChar(0x2069); }

QString AppLocalizations::isolate(const QString& run) const {
    return direction() == Qt::RightToLeft ? isolatedRun(run) : run;
}

// Tells whether the id has a row, not whether this language has its own text for it.
bool AppLocalizations::has(std::string_view id) const { return findRow(id) != nullptr; }

const char* AppLocalizationsEn::lookupOwn(std::string_view id) const {
    const TextRow* row = findRow(id);
    return row ? row->en : nullptr;
}

const char* AppLocalizationsRo::lookupOwn(std::string_view id) const {
    const TextRow* row = findRow(id);
    return row ? row->ro : nullptr;
}

const char* AppLocalizationsAr::lookupOwn(std::string_view id) const {
    const TextRow* row = findRow(id);
    return row ? row->ar : nullptr;
}

const AppLocalizations& AppLocalizations::of(AppLanguage language) {
    // Static, so the references handed out stay valid until the process exits.
    static const AppLocalizationsEn en;
    static const AppLocalizationsRo ro;
    static const AppLocalizationsAr ar;
    switch (language) {
    case AppLanguage::ar: return ar;
    case AppLanguage::ro: return ro;
    case AppLanguage::en: return en;
    }
    return en;
}

QString AppLocalizations::languageCode(const QString& localeName) {
    // Keeps what precedes the first separator: "en_US.UTF-8" becomes "en".
    QString code = localeName.section(QRegularExpression(QStringLiteral("[-_.@]")), 0, 0).trimmed().toLower();
    // Of these replacements only "mo" leads to a supported language; the others still end as
    // unsupported.
    static const std::unordered_map<std::string, std::string> deprecated = {
        {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}, {"tl", "fil"}, {"sh", "sr"}};
    auto it = deprecated.find(code.toStdString());
    if (it != deprecated.end()) return QString::fromStdString(it->second);
    return code;
}

std::optional<AppLanguage> AppLocalizations::supportedLanguage(const QString& localeName) {
    QString code = languageCode(localeName);
    if (code == QLatin1String("ar")) return AppLanguage::ar;
    if (code == QLatin1String("en")) return AppLanguage::en;
    if (code == QLatin1String("ro")) return AppLanguage::ro;
    return std::nullopt;
}

const AppLocalizations& AppLocalizations::lookup(const QLocale& locale) {
    return of(supportedLanguage(locale.name()).value_or(AppLanguage::en));
}

AppLanguage AppLocalizations::resolveSystem(const QStringList& preferredLanguages) {
    // List order decides: "de-DE", "ro-RO", "en-US" gives Romanian, as German is skipped and the
    // search stops at the first match.
    for (const auto& name : preferredLanguages)
        if (auto lang = supportedLanguage(name)) return *lang;
    return AppLanguage::en;
}

}  // namespace pelorin::app
