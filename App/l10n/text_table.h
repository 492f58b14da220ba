#pragma once
// The rows of the UI's text table: one id with its English, Romanian and Arabic text.
// Rows are grouped by screen in the text_table_*.cpp files; ids are unique across them.
#include <span>

namespace pelorin::app {

struct TextRow {
    const char* id;
    const char* en;
    const char* ro;
    const char* ar;
};

// Every row, in the order of the groups.
std::span<const TextRow> textTable();

}  // namespace pelorin::app
