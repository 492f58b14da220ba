#pragma once
// Synthetic input through XTest, for tests that act as a user would: press and release mouse
// buttons (drags) and type keys.
#include "Frameworks/Foundation/Result.h"

#include <string>

namespace pelorin::gfx {

class XConnection;

Status pressButton(XConnection& conn, int button = 1);
Status releaseButton(XConnection& conn, int button = 1);
// Presses and releases the key of an X keysym name ("Escape", "a").
Status typeKey(XConnection& conn, const std::string& keysymName);

}  // namespace pelorin::gfx
