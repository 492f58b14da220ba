#pragma once
// Every user-visible text of the UI in English, Romanian and Arabic.
//
// AppLocalizations is the abstract type; AppLocalizationsEn, AppLocalizationsRo and
// AppLocalizationsAr are the three concrete ones. Texts are looked up by a stable id
// ("home.title", ...); a missing text falls back to English and then to the id itself, so a
// lookup never throws. Texts with a value ({0}, {1}, ...) are filled with format().
//
// Language choice: the app setting en, ar or ro imposes its language; system takes the first
// of the system's preferred languages that is Arabic, English or Romanian, and English when
// none is (deprecated codes are replaced first: "mo" counts as Romanian).
// Threads and ownership: immutable process-wide objects; any thread.
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace pelorin::app {

enum class AppLanguage { ar, en, ro };

// `run` between first-strong and pop isolates: inside text of either direction it keeps its
// own order, and it shows the same as `run` alone.
QString isolatedRun(const QString& run);

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    virtual AppLanguage language() const = 0;
    // The language code: "ar", "en" or "ro".
    QString localeName() const;
    Qt::LayoutDirection direction() const { return language() == AppLanguage::ar ? Qt::RightToLeft : Qt::LeftToRight; }

    QString text(std::string_view id) const;
    // text(id) with {0}, {1}, ... replaced by the arguments, each isolated as isolate() does.
    QString format(std::string_view id, const QStringList& args) const;
    // In right-to-left text, `run` (a path, a name, a number) set apart between first-strong
    // and pop isolates, so that it keeps its own order ("/" stays in front of a path); left to
    // right, `run` unchanged.
    QString isolate(const QString& run) const;
    bool has(std::string_view id) const;

    // Frequently used texts.
    QString appTitle() const { return text("app.title"); }

    static const AppLocalizations& of(AppLanguage language);
    // By the language of `locale`: "ar", "en" or "ro"; any other language gives English.
    static const AppLocalizations& lookup(const QLocale& locale);
    // The language of a locale code ("en_GB", "mo-MD", "ar"), after replacing deprecated codes.
    static QString languageCode(const QString& localeName);
    static std::optional<AppLanguage> supportedLanguage(const QString& localeName);
    // The supported languages, in order: ar, en, ro.
    static QStringList supportedLanguageCodes() { return {"ar", "en", "ro"}; }
    // The language for the system setting: the first preferred system language that is
    // supported, else English.
    static AppLanguage resolveSystem(const QStringList& preferredLanguages);

protected:
    virtual const char* lookupOwn(std::string_view id) const = 0;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    AppLanguage language() const override { return AppLanguage::en; }
protected:
    const char* lookupOwn(std::string_view id) const override;
};

class AppLocalizationsRo final : public AppLocalizations {
public:
    AppLanguage language() const override { return AppLanguage::ro; }
protected:
    const char* lookupOwn(std::string_view id) const override;
};

class AppLocalizationsAr final : public AppLocalizations {
public:
    AppLanguage language() const override { return AppLanguage::ar; }
protected:
    const char* lookupOwn(std::string_view id) const override;
};

}  // namespace pelorin::app
