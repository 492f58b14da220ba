// Texts of the export dialogs and the post-processing sidebar that the editing table lacks.
#include "App/l10n/text_table.h"

namespace pelorin::app {

namespace {
// Keep {0} in each translation of a row that has it, since format() searches for exactly that
// text; the percent sign after it is literal, so 40 shows as "40%". A row may repeat one text in
// all columns, which then shows unchanged in each language.
const TextRow kRows[] = {
    {"exportFlow.dialogTitle", "Export Video", "Exportă Videoclipul", "تصدير الفيديو"},
    {"exportFlow.cancel", "Cancel", "Anulează", "إلغاء"},
    {"exportFlow.auto", "Auto", "Automat", "تلقائي"},
    {"exportFlow.change", "Change...", "Schimbă...", "تغيير..."},
    {"exportFlow.export", "Export", "Exportă", "تصدير"},
    {"exportFlow.defaultFolder", "Default: {0}", "Implicit: {0}", "الافتراضي: {0}"},
    {"exportFlow.exporting", "Exporting...", "Se exportă...", "جارٍ التصدير..."},
    {"exportFlow.exportingPercent", "Exporting... {0}%", "Se exportă... {0}%", "جارٍ التصدير... {0}%"},
    {"exportFlow.exportTab", "Export", "Export", "تصدير"},
    {"exportFlow.exportSettings", "Export Settings", "Export Settings", "Export Settings"},
    {"exportFlow.moreColors", "More colors", "Mai multe culori", "المزيد من الألوان"},
    {"exportFlow.gotIt", "Got it", "Am înțeles", "فهمت"},
    {"exportFlow.gainOff", "Off", "Oprit", "معطّل"},
};
}  // namespace

// The span takes its length from the array, so a new row needs no count.
std::span<const TextRow> exportTexts() { return kRows; }

}  // namespace pelorin::app
