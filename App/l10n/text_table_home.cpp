// Texts of the home screen, the recording options and the application menu.
#include "App/l10n/text_table.h"

namespace pelorin::app {

namespace {
const TextRow kRows[] = {
    {"menu.file", "File", "Fișier", "ملف"},
};
}  // namespace

std::span<const TextRow> homeTexts() { return kRows; }

}  // namespace pelorin::app
