// Language resolution and the text table.
#include "App/l10n/app_localizations.h"
#include "App/l10n/text_table.h"

#include <QGlyphRun>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace pelorin::app;

// Each case hands a preference list to resolveSystem and compares the one language that comes
// back. The list is read in order and unsupported entries are skipped: {"de_DE", "ar_EG", "ro_RO"}
// gives ar, because German has no texts and Arabic stands before Romanian. An empty list, or one
// with no supported entry, ends at English. Both the "ro_RO" and the "ar-EG" spelling must be
// understood.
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
    // Japanese has no texts here, so the lookup falls back to the English object instead of
    // failing.
    EXPECT_EQ(AppLocalizations::lookup(QLocale("ja_JP")).language(), AppLanguage::en);
    EXPECT_EQ(AppLocalizations::of(AppLanguage::ar).direction(), Qt::RightToLeft);
    EXPECT_EQ(AppLocalizations::of(AppLanguage::ro).direction(), Qt::LeftToRight);
}

TEST(AppLocalizations, TitleAndUnknownIds) {
    EXPECT_EQ(AppLocalizations::of(AppLanguage::en).appTitle(), QString::fromUtf8("Pelorin — Screen Recorder"));
    EXPECT_EQ(AppLocalizations::of(AppLanguage::ro).appTitle(), QString::fromUtf8("Pelorin — Înregistrator Ecran"));
    EXPECT_EQ(AppLocalizations::of(AppLanguage::ar).appTitle(), QString::fromUtf8("Pelorin — مسجل الشاشة"));
    // An unknown id comes back as its own text, so a missing row shows up as a readable id rather
    // than an empty string.
    EXPECT_EQ(AppLocalizations::of(AppLanguage::ar).text("no.such.text"), QString("no.such.text"));
}

TEST(AppLocalizations, EveryRowHasThreeTextsAndAUniqueId) {
    std::set<std::string> ids;
    for (const auto& row : textTable()) {
        SCOPED_TRACE(row.id);
        // insert reports false in second when the id is already in the set, which is how a
        // repeated id is caught.
        EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id";
        // The pointer is tested before the first character, so a null text and an empty text both
        // fail without a null being read.
        EXPECT_TRUE(row.en && *row.en);
        EXPECT_TRUE(row.ro && *row.ro);
        EXPECT_TRUE(row.ar && *row.ar);
    }
}

TEST(AppLocalizations, FormatFillsPlaceholders) {
    auto& en = AppLocalizations::of(AppLanguage::en);
    // The id is not in the table, so format works on the id itself: "no.such.{0}" with "x" gives
    // "no.such.x". The test therefore does not depend on the wording of a real row.
    EXPECT_EQ(en.format("no.such.{0}", {"x"}), QString("no.such.x"));
}

TEST(AppLocalizations, APathInArabicTextKeepsItsOrder) {
    const QString path = QStringLiteral("/home/ana/Videos/take.mov");
    // Where the path's leading "/" and its first letter land when the line is laid out right to left.
    auto slashBeforeFirstLetter = [&path](const QString& text) {
        QTextLayout layout(text, QFont());
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // The width is large enough to hold the text on one line. Comparing x positions would mean
        // nothing if the path were broken over two lines.
        line.setLineWidth(2000);
        layout.endLayout();
        auto glyphX = [&layout](int at) {
            // Asks for the glyphs of a single character. A character without a glyph yields -1,
            // and two missing glyphs compare as -1 < -1, which is false, so the check fails rather
            // than passing by accident.
            const auto runs = layout.glyphRuns(at, 1);
            return runs.isEmpty() || runs.first().positions().isEmpty() ? -1.0 : runs.first().positions().first().x();
        };
        const int slash = int(text.indexOf(path));
        return glyphX(slash) < glyphX(slash + 1);
    };
    const auto& ar = AppLocalizations::of(AppLanguage::ar);
    const QString notice = ar.format("notice.recordingsRecovered", {path});
    // The path must appear unbroken, so whatever isolates it may only stand around it, not inside
    // it.
    EXPECT_TRUE(notice.contains(path));
    EXPECT_TRUE(slashBeforeFirstLetter(notice)) << "the path reads left to right, \"/\" first";
    EXPECT_TRUE(slashBeforeFirstLetter(ar.isolate(path)));
    // Left-to-right languages have nothing to isolate: their texts stay as written.
    const auto& en = AppLocalizations::of(AppLanguage::en);
    EXPECT_EQ(en.format("notice.recordingsRecovered", {path}),
              QStringLiteral("A recording that was not saved last time was recovered and saved: ") + path);
    EXPECT_EQ(en.isolate(path), path);
}

TEST(AppLocalizations, DistinctEnglishWordsStayDistinct) {
    // Where English uses two words (STOP and Off, Got it and OK), the other languages do too;
    // this pair shares one word on purpose.
    const std::set<std::pair<std::string, std::string>> shared = {{"record", "recording"}};
    // The same check runs once per translated column through a pointer to member, with a fresh map
    // each time, so Romanian and Arabic texts are not mixed.
    for (auto member : {&TextRow::ro, &TextRow::ar}) {
        std::map<std::string, std::string> englishOf;
        for (const auto& row : textTable()) {
            SCOPED_TRACE(row.id);
            // Case and outer spaces are dropped, so two rows whose English differs only in those
            // count as the same word and may share a translation.
            const std::string english = QString::fromUtf8(row.en).trimmed().toLower().toStdString();
            // The first row with a given translation stores its English. A later row with the same
            // translation leaves that entry alone and gets it back for comparison.
            auto [at, fresh] = englishOf.emplace(row.*member, english);
            if (fresh || at->second == english) continue;
            // minmax puts the two words in alphabetical order, so row order does not matter:
            // "recording" met before "record" still looks up {"record", "recording"}. New pairs in
            // the shared set must be written in that order too.
            EXPECT_TRUE(shared.count(std::minmax(at->second, english)))
                << "\"" << row.*member << "\" stands for both \"" << at->second << "\" and \"" << english << "\"";
        }
    }
}
