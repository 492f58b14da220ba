// Texts of the recording options sidebar that the home table does not hold.
#include "App/l10n/text_table.h"

namespace pelorin::app {

namespace {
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
    {"options.unit.minutes", " min", " min", " دقيقة"},
    {"options.unit.hours", " h", " h", " ساعة"},
    {"options.unit.seconds", " s", " s", " ث"},
    {"options.gotIt", "Got it", "Am înțeles", "حسنًا"},
};
}  // namespace

std::span<const TextRow> homeOptionsTexts() { return kRows; }

}  // namespace pelorin::app
