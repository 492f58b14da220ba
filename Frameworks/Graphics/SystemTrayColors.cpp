/*
 * Finds the tray through the owner of the screen's tray selection, reads the colour property from
 * that owner's window and reduces the first three values to 8-bit channels.
 */
#include "Frameworks/Graphics/SystemTrayColors.h"

#include "Frameworks/Graphics/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <string>

namespace pelorin::gfx {

std::optional<RgbColor> systemTrayForeground() {
    XConnection* c = XConnection::forCurrentThread();
    if (!c) return std::nullopt;
    Display* dpy = c->raw();
    XErrorTrap trap(*c);
    // Screen 0 gives _NET_SYSTEM_TRAY_S0.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(c->screenNumber());
    Window owner = XGetSelectionOwner(dpy, XInternAtom(dpy, selection.c_str(), False));
    if (owner == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<RgbColor> colour;
    // Twelve cardinals of 16-bit channels: normal, error, warning and success colours.
    if (XGetWindowProperty(dpy, owner, XInternAtom(dpy, "_NET_SYSTEM_TRAY_COLORS", False), 0, 12, False, XA_CARDINAL,
                           &type, &format, &n, &after, &data) == Success &&
        data && format == 32 && n >= 3) {
        // Xlib hands format 32 data back as C longs, whatever their size, so it must not be read
        // as uint32_t.
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        // Keeps the high byte of the 16-bit channel: 0x12FF becomes 0x12.
        auto channel = [](unsigned long x) { return uint8_t((x & 0xFFFF) >> 8); };
        colour = RgbColor{channel(v[0]), channel(v[1]), channel(v[2])};
    }
    if (data) XFree(data);
    // The owner may exit between the two requests; its colour is then dropped.
    if (trap.failed()) return std::nullopt;
    return colour;
}

}  // namespace pelorin::gfx
