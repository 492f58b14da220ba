// Texts of the application frame: title, error view, native menu strings, shared words.
#include "App/l10n/text_table.h"

namespace pelorin::app {

namespace {
// Columns are matched by position: id, English, Romanian, Arabic. Swapping two still compiles and
// shows the wrong language. The texts must be stored as UTF-8, because text() decodes them that
// way. Unit texts begin with a space that belongs to them: placed straight after 30, " FPS" gives
// "30 FPS", and trimming it would join number and unit. The \n in the rendering error is a real
// line break, so keep it in each translation.
const TextRow kRows[] = {
    {"app.title", "Pelorin — Screen Recorder", "Pelorin — Înregistrator Ecran", "Pelorin — مسجل الشاشة"},
    {"app.name", "Pelorin", "Pelorin", "Pelorin"},
    {"error.rendering", "A rendering error occurred.\nCheck logs for details.",
     "A apărut o eroare de randare.\nVerificați logurile pentru detalii.",
     "حدث خطأ في العرض.\nتحقق من السجلات لمزيد من التفاصيل."},
    {"native.menu.startRecording", "Start Recording", "Începe Înregistrarea", "بدء التسجيل"},
    {"native.menu.stopRecording", "Stop Recording", "Oprește Înregistrarea", "إيقاف التسجيل"},
    {"native.menu.openApp", "Open Pelorin", "Deschide Pelorin", "فتح Pelorin"},
    {"native.menu.quit", "Quit Pelorin", "Închide Pelorin", "إنهاء Pelorin"},
    {"native.accessibility.startRecording", "Start Recording", "Începe Înregistrarea", "بدء التسجيل"},
    {"native.accessibility.stopRecording", "Stop Recording", "Oprește Înregistrarea", "إيقاف التسجيل"},
    {"common.loading", "Loading…", "Se încarcă…", "جارٍ التحميل…"},
    {"common.ok", "OK", "OK", "حسنًا"},
    {"common.cancel", "Cancel", "Anulează", "إلغاء"},
    {"common.close", "Close", "Închide", "إغلاق"},
    {"common.back", "Back", "Înapoi", "رجوع"},
    {"common.next", "Next", "Înainte", "التالي"},
    {"common.none", "None", "Niciunul", "لا شيء"},
    {"common.off", "Off", "Oprit", "معطّل"},
    {"common.auto", "Auto", "Automat", "تلقائي"},
    {"common.unknown", "Unknown", "Necunoscut", "غير معروف"},
    {"common.unknownError", "Unknown error", "Eroare necunoscută", "خطأ غير معروف"},
    {"common.gotIt", "Got it", "Am înțeles", "فهمت"},
    {"common.copy", "Copy", "Copiază", "نسخ"},
    {"common.copied", "Copied to clipboard", "Copiat în clipboard", "تم النسخ إلى الحافظة"},
    {"common.openSettings", "Open Settings", "Deschide Setările", "فتح الإعدادات"},
    {"common.openFolder", "Open Folder", "Deschide Dosarul", "فتح المجلد"},
    {"common.showInFolder", "Show in Folder", "Arată în Dosar", "إظهار في المجلد"},
    {"common.granted", "Granted", "Acordată", "ممنوح"},
    {"common.notGranted", "Not granted", "Neacordată", "غير ممنوح"},
    {"common.required", "Required", "Obligatoriu", "مطلوب"},
    {"common.optional", "Optional", "Opțional", "اختياري"},
    {"common.unit.fps", " FPS", " FPS", " إطار/ث"},
    {"common.unit.px", " px", " px", " بكسل"},
    {"common.unit.s", " s", " s", " ث"},
    {"common.unit.min", " min", " min", " د"},
    {"common.unit.h", " h", " h", " س"},
    {"common.unit.dbfs", " dBFS", " dBFS", " dBFS"},
};
}  // namespace

// textTable() puts this group first. Since the lookup index keeps the first row of a duplicate id,
// a row here would hide a later one with the same id. The rows are copied from the span, but their
// pointers still lead to the string literals, which live as long as the process.
std::span<const TextRow> frameTexts() { return kRows; }

}  // namespace pelorin::app
