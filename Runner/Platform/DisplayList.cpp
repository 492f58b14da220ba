/*
 * Builds the display entries by asking the service to describe each screen against one coordinate
 * space, computed once from the whole list so that all positions agree. The position passed on is
 * the index in the full list, which keeps names stable when a screen is skipped.
 */
#include "Runner/Platform/DisplayList.h"

#include "Frameworks/Graphics/Coordinates.h"
#include "Runner/Platform/DisplayService.h"

namespace pelorin {

engine::EncodableList displayList(const DisplayService& service, const std::vector<gfx::DisplayInfo>& screens) {
    engine::EncodableList entries;
    const gfx::CoordinateSpace space = gfx::coordinateSpaceFor(screens);
    for (size_t position = 0; position < screens.size(); ++position)
        if (auto entry = service.screenDescription(int(position), screens[position], space))
            entries.emplace_back(std::move(*entry));
    return entries;
}

engine::EncodableList displayList(const DisplayService& service) { return displayList(service, service.screens()); }

}  // namespace pelorin
