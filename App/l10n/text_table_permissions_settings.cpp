// Texts of the permissions and settings screens.
#include "App/l10n/text_table.h"

namespace pelorin::app {

namespace {
const TextRow kRows[] = {
    {"settings.title", "Settings", "Setări", "الإعدادات"},
};
}  // namespace

std::span<const TextRow> permissionsSettingsTexts() { return kRows; }

}  // namespace pelorin::app
