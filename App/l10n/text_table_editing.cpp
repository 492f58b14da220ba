// Texts of the preview, editing and export screens.
#include "App/l10n/text_table.h"

namespace pelorin::app {

namespace {
const TextRow kRows[] = {
    {"export.title", "Export", "Exportă", "تصدير"},
};
}  // namespace

std::span<const TextRow> editingTexts() { return kRows; }

}  // namespace pelorin::app
