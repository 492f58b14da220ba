#pragma once
// Asks the user before an update is downloaded and installed, and hands a verified download
// over: its folder is shown in the file manager for the user to install from. Nothing is run.
// Threads and ownership: main thread only; each question is a non-modal dialog that deletes
// itself when answered.
#include "Frameworks/Updates/StandardUpdater.h"

namespace pelorin {

class UpdateConsentPrompt final : public updates::UpdateUserDriver {
public:
    void askToInstall(const updates::UpdateItem& item, std::function<void(bool consent)> answer) override;
    void installVerifiedUpdate(const updates::UpdateItem& item, const std::string& path) override;
};

}  // namespace pelorin
