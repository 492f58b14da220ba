#pragma once
// A monitor without outputs added with `xrandr --setmonitor` for one test and removed when the
// object goes out of scope (also any leftover of the same name before it is added).
#include <cstdlib>
#include <string>

namespace pelorin::test {

class ScopedXrandrMonitor {
public:
    // geometry as xrandr takes it, e.g. "800/211x600/158+1000+400".
    ScopedXrandrMonitor(std::string name, const std::string& geometry) : name_(std::move(name)) {
        remove();
        ok_ = run("xrandr --setmonitor " + name_ + " " + geometry + " none") == 0;
    }
    ~ScopedXrandrMonitor() { remove(); }
    ScopedXrandrMonitor(const ScopedXrandrMonitor&) = delete;
    ScopedXrandrMonitor& operator=(const ScopedXrandrMonitor&) = delete;

    bool ok() const { return ok_; }

private:
    static int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }
    void remove() const { run("xrandr --delmonitor " + name_); }

    std::string name_;
    bool ok_ = false;
};

}  // namespace pelorin::test
