#include "App/l10n/text_table.h"

#include <vector>

namespace pelorin::app {

// Each group lives in its own file, named after the screens it serves.
std::span<const TextRow> frameTexts();
std::span<const TextRow> homeTexts();
std::span<const TextRow> homeOptionsTexts();
std::span<const TextRow> editingTexts();
std::span<const TextRow> permissionsSettingsTexts();
std::span<const TextRow> exportTexts();

std::span<const TextRow> textTable() {
    static const std::vector<TextRow> all = [] {
        std::vector<TextRow> rows;
        for (auto group : {frameTexts(), homeTexts(), homeOptionsTexts(), editingTexts(), permissionsSettingsTexts(),
                           exportTexts()})
            rows.insert(rows.end(), group.begin(), group.end());
        return rows;
    }();
    return all;
}

}  // namespace pelorin::app
