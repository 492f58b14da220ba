// Texts of the home screen, the recording options and the application menu.
#include "App/l10n/text_table.h"

namespace pelorin::app {

namespace {
// Each row needs four strings, even where it is spread over several lines. Neighbouring literals
// without a comma merge into one: dropping the comma after an English text would join the Romanian
// to it, move the Arabic into the Romanian column and leave the Arabic pointer null, so Arabic
// would fall back to the joined text. Texts ending in a colon and a space have no {0}, so format()
// would ignore an argument; a detail has to be appended after them, and the final space keeps the
// two apart.
const TextRow kRows[] = {
    {"menu.file", "File", "Fișier", "ملف"},
    {"home.notice.cursorAccessibility", "Grant Accessibility permission to highlight the cursor.",
     "Acordați permisiunea de Accesibilitate pentru a evidenția cursorul.",
     "امنح إذن إمكانية الوصول لتمييز المؤشر."},
    {"home.error.alreadyRecording", "A recording is already in progress.", "O înregistrare este deja în curs.",
     "هناك تسجيل قيد التنفيذ بالفعل."},
    {"home.error.noWindowSelected", "Please select a window to record.", "Selectați o fereastră de înregistrat.",
     "يرجى اختيار نافذة لتسجيلها."},
    {"home.error.windowNotAvailable",
     "The selected window is no longer available. Refresh the list and pick it again.",
     "Fereastra selectată nu mai este disponibilă. Reîmprospătați lista și alegeți-o din nou.",
     "النافذة المحددة لم تعد متاحة. حدّث القائمة واخترها مرة أخرى."},
    {"home.error.noAreaSelected", "Please select an area to record first.",
     "Selectați mai întâi o zonă de înregistrat.", "يرجى تحديد منطقة للتسجيل أولاً."},
    {"home.error.target", "Unable to determine what should be recorded.",
     "Nu se poate determina ce trebuie înregistrat.", "تعذّر تحديد ما يجب تسجيله."},
    {"home.error.notRecording", "No active recording to stop.", "Nu există o înregistrare activă de oprit.",
     "لا يوجد تسجيل نشط لإيقافه."},
    {"home.error.unknownAudioDevice", "Selected audio device is no longer available.",
     "Dispozitivul audio selectat nu mai este disponibil.", "جهاز الصوت المحدد لم يعد متاحًا."},
    {"home.error.badQuality", "Invalid recording quality.", "Calitate de înregistrare invalidă.",
     "جودة تسجيل غير صالحة."},
    {"home.error.screenPermission",
     "Enable Screen Recording in System Settings > Privacy & Security > Screen Recording, then try again.",
     "Activați Înregistrarea ecranului în Setări sistem > Confidențialitate și securitate > Înregistrarea ecranului, apoi încercați din nou.",
     "فعّل تسجيل الشاشة في إعدادات النظام > الخصوصية والأمان > تسجيل الشاشة، ثم حاول مرة أخرى."},
    {"home.error.microphonePermission",
     "Enable microphone access in System Settings > Privacy & Security > Microphone, then try again.",
     "Activați accesul la microfon în Setări sistem > Confidențialitate și securitate > Microfon, apoi încercați din nou.",
     "فعّل الوصول إلى الميكروفون في إعدادات النظام > الخصوصية والأمان > الميكروفون، ثم حاول مرة أخرى."},
    {"home.error.recording", "A recording error occurred: ", "A apărut o eroare de înregistrare: ",
     "حدث خطأ في التسجيل: "},
    {"home.error.outputUrl", "Could not create output file: ", "Nu s-a putut crea fișierul de ieșire: ",
     "تعذّر إنشاء ملف الإخراج: "},
    {"home.error.accessibilityPermission",
     "Enable Accessibility for cursor highlight in System Settings, then relaunch.",
     "Activați Accesibilitatea pentru evidențierea cursorului în Setări sistem, apoi reporniți.",
     "فعّل إمكانية الوصول لتمييز المؤشر في إعدادات النظام، ثم أعد التشغيل."},
    {"home.error.export", "An error occurred during export: ", "A apărut o eroare în timpul exportului: ",
     "حدث خطأ أثناء التصدير: "},
    {"home.error.cameraPermission", "Enable camera in System Settings > Privacy & Security > Camera.",
     "Activați camera în Setări sistem > Confidențialitate și securitate > Cameră.",
     "فعّل الكاميرا في إعدادات النظام > الخصوصية والأمان > الكاميرا."},
    {"home.error.exportInputMissing", "Recording file not found. It may have been moved or deleted.",
     "Fișierul înregistrării nu a fost găsit. Este posibil să fi fost mutat sau șters.",
     "لم يُعثر على ملف التسجيل. ربما تم نقله أو حذفه."},
    {"home.error.videoFileMissing", "Recording file was moved or deleted.",
     "Fișierul înregistrării a fost mutat sau șters.", "تم نقل ملف التسجيل أو حذفه."},
    {"home.error.cursorFileMissing", "Cursor data is missing. Cursor effects are disabled.",
     "Datele cursorului lipsesc. Efectele cursorului sunt dezactivate.",
     "بيانات المؤشر مفقودة. تم تعطيل تأثيرات المؤشر."},
    {"home.error.assetInvalid", "Failed to prepare video preview.", "Previzualizarea video nu a putut fi pregătită.",
     "تعذّر تجهيز معاينة الفيديو."},
};
}  // namespace

// textTable() places these rows after the frame texts and before the home options. Ids are matched
// whole and case-sensitively, with no meaning given to the dots, so renaming one here without its
// callers makes the bare id appear on screen instead of a message. The array has static storage,
// which keeps the returned span valid after the call, and its unnamed namespace lets the other
// groups use the same array name without a clash.
std::span<const TextRow> homeTexts() { return kRows; }

}  // namespace pelorin::app
