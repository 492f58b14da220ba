// Language resolution and the text table.
#include "App/l10n/app_localizations.h"
#include "App/l10n/text_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace pelorin::app;

TEST(AppLocalizations, ResolvesTheSystemLanguage) {
    struct Case {
        const char* why;
        QStringList preferred;
        AppLanguage expected;
    };
    const Case cases[] = {
        {"Romanian system", {"ro_RO"}, AppLanguage::ro},
        {"Moldavian counts as Romanian", {"mo_MD"}, AppLanguage::ro},
        {"Arabic with region", {"ar-EG"}, AppLanguage::ar},
        {"unsupported language shows English", {"de_DE"}, AppLanguage::en},
        {"first supported preferred language wins", {"de_DE", "ar_EG", "ro_RO"}, AppLanguage::ar},
        {"no preferred language", {}, AppLanguage::en},
        {"British English", {"en_GB"}, AppLanguage::en},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(AppLocalizations::resolveSystem(c.preferred), c.expected);
    }
}

TEST(AppLocalizations, LookupByLocaleNeverFails) {
    EXPECT_EQ(AppLocalizations::lookup(QLocale("en_GB")).language(), AppLanguage::en);
    EXPECT_EQ(AppLocalizations::lookup(QLocale("ar_SA")).language(), AppLanguage::ar);
    EXPECT_EQ(AppLocalizations::lookup(QLocale("ja_JP")).language(), AppLanguage::en);
    EXPECT_EQ(AppLocalizations::of(AppLanguage::ar).direction(), Qt::RightToLeft);
    EXPECT_EQ(AppLocalizations::of(AppLanguage::ro).direction(), Qt::LeftToRight);
}

TEST(AppLocalizations, TitleAndUnknownIds) {
    EXPECT_EQ(AppLocalizations::of(AppLanguage::en).appTitle(), QString::fromUtf8("Pelorin — Screen Recorder"));
    EXPECT_EQ(AppLocalizations::of(AppLanguage::ro).appTitle(), QString::fromUtf8("Pelorin — Înregistrator Ecran"));
    EXPECT_EQ(AppLocalizations::of(AppLanguage::ar).appTitle(), QString::fromUtf8("Pelorin — مسجل الشاشة"));
    EXPECT_EQ(AppLocalizations::of(AppLanguage::ar).text("no.such.text"), QString("no.such.text"));
}

TEST(AppLocalizations, EveryRowHasThreeTextsAndAUniqueId) {
    std::set<std::string> ids;
    for (const auto& row : textTable()) {
        SCOPED_TRACE(row.id);
        EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id";
        EXPECT_TRUE(row.en && *row.en);
        EXPECT_TRUE(row.ro && *row.ro);
        EXPECT_TRUE(row.ar && *row.ar);
    }
}

TEST(AppLocalizations, FormatFillsPlaceholders) {
    auto& en = AppLocalizations::of(AppLanguage::en);
    EXPECT_EQ(en.format("no.such.{0}", {"x"}), QString("no.such.x"));
}
