#pragma once
// Orders version texts such as "1.2", "1.10.0", "2.0b3": runs of digits compare as numbers,
// runs of letters as text; a missing part counts as 0 ("1.2" == "1.2.0"), and a letter run
// where the other version ends marks a pre-release ("2.0b1" < "2.0").
// Threads and ownership: stateless; any thread.
#include <string_view>

namespace pelorin::updates {

// Negative when a < b, zero when equal, positive when a > b.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace pelorin::updates
