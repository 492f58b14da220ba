#pragma once
// Reads an appcast: an RSS 2.0 feed whose items carry an enclosure with the update's URL,
// version texts and Ed25519 signature (attributes or child elements in the appcast
// namespace). Items without an enclosure URL or a version are skipped.
// Threads and ownership: stateless functions; any thread.
#include "Frameworks/Foundation/Result.h"
#include "Frameworks/Updates/UpdateItem.h"

#include <string_view>
#include <vector>

namespace pelorin::updates {

enum class FeedError { malformed = 1, noItems };

Result<std::vector<UpdateItem>> parseAppcast(std::string_view xml);

}  // namespace pelorin::updates
