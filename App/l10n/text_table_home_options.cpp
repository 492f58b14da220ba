// Texts of the recording options sidebar that the home table does not hold.
#include "App/l10n/text_table.h"

namespace pelorin::app {

namespace {
// Each row is a key followed by its English, Romanian and Arabic text in that order, and a new row
// needs all three. The unit texts and " at (" carry their own leading space, so one joined to a
// number reads "5 min"; trimmed, it would read "5min". The text of options.areaAt also opens a
// parenthesis that it leaves to the text after it to close.
const TextRow kRows[] = {
    // The rail labels read the same in every language but "Output".
    {"options.tab.screenAudio", "Screen & Audio", "Screen & Audio", "Screen & Audio"},
    {"options.tab.faceCam", "Face Cam", "Face Cam", "Face Cam"},
    {"options.tab.output", "Output", "Ieșire", "الإخراج"},
    {"options.refreshDisplays", "Refresh displays", "Reîmprospătează ecranele", "تحديث الشاشات"},
    {"options.refreshAudio", "Refresh audio devices", "Reîmprospătează dispozitivele audio", "تحديث أجهزة الصوت"},
    {"options.refreshCameras", "Refresh cameras", "Reîmprospătează camerele", "تحديث الكاميرات"},
    {"options.reveal", "Reveal", "Arată", "إظهار"},
    {"options.clearArea", "Clear area", "Șterge zona", "مسح المنطقة"},
    {"options.areaAt", " at (", " la (", " عند ("},
    {"options.none", "None", "Niciuna", "بلا"},
    {"overlay.corner.topLeft", "Top left", "Stânga sus", "أعلى اليسار"},
    {"overlay.corner.topRight", "Top right", "Dreapta sus", "أعلى اليمين"},
    {"overlay.corner.bottomLeft", "Bottom left", "Stânga jos", "أسفل اليسار"},
    {"overlay.corner.bottomRight", "Bottom right", "Dreapta jos", "أسفل اليمين"},
    {"overlay.border.white", "White", "Alb", "أبيض"},
    {"overlay.border.black", "Black", "Negru", "أسود"},
    {"overlay.border.green", "Green", "Verde", "أخضر"},
    {"overlay.border.cyan", "Cyan", "Cyan", "سماوي"},
    {"overlay.border.custom", "Custom colour", "Culoare personalizată", "لون مخصص"},
    {"options.unit.minutes", " min", " min", " دقيقة"},
    {"options.unit.hours", " h", " h", " ساعة"},
    {"options.unit.seconds", " s", " s", " ث"},
    {"options.gotIt", "Got it", "Am înțeles", "فهمت"},
};
}  // namespace

// The span takes its length from the constant array, so a new row is included without a count to
// update, and the view stays valid for the whole run.
std::span<const TextRow> homeOptionsTexts() { return kRows; }

}  // namespace pelorin::app
