#pragma once
// What the home page plugs into its actions and its shell: the start-permission dialog, the
// export operations, the close confirmation, the recording options and post-processing
// sidebars, the preview panel of each recording session, the timeline bar and the export
// progress dock. Only the members left empty (tests may set their own) are filled.
#include "App/app/home/actions/home_actions.h"
#include "App/app/home/shell/home_shell.h"
#include "App/app/infrastructure/native/preference_store.h"

class QWidget;

namespace pelorin::app {

void fillHomeActionHooks(HomeActionHooks& hooks, const HomeScope& scope);
void fillHomeShellParts(HomeShellParts& parts, const HomeScope& scope, HomeActions& actions, QWidget* page,
                        StoreOpener openStore);

}  // namespace pelorin::app
