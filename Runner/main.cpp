#include "Frameworks/Foundation/ChildSignal.h"
#include "Frameworks/Foundation/GlobalQueue.h"
#include "Frameworks/Foundation/ProcessMemory.h"
#include "Frameworks/Graphics/XSession.h"
#include "Runner/AppDelegate.h"
#include "Runner/Capture/ScreenRecorderFacade.h"
#include "Runner/Logging/NativeLogger.h"
#include "Runner/MainWindow.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // Before any thread: what recordings, exports and previews free can go back to the system.
    pelorin::foundation::useOneArena();
    // Children this process starts (the file manager, settings panels) are waited for here.
    pelorin::foundation::resetChildSignal();
    // What is logged before the window's channel exists waits for it.
    pelorin::NativeLogger::keepForTheWindow();
    pelorin::gfx::initializeXThreads();
    if (!pelorin::gfx::canOpenDisplay()) {
        std::fprintf(stderr, "Pelorin needs an X display: cannot open \"%s\".\n",
                     qEnvironmentVariable("DISPLAY").toLocal8Bit().constData());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    int status = 0;
    {
        pelorin::AppDelegate delegate(app);
        pelorin::engine::EngineLaunchOptions launch;
        launch.autoLaunch = false;
        pelorin::MainWindow window(launch);
        window.show();
        // The UI starts before the loop does: its log receiver is in place even when a quit
        // ends the loop at its first turn.
        window.engineView()->launch();
        status = app.exec();
        // No later turn of the loop runs what is posted: the records logged up to the quit, its
        // reason among them, reach the UI's log now, and no other traffic of the channel.
        pelorin::NativeLogger::deliverPending();
        // Work still on the pool (a start's recovery) is told to stop and ends while the window,
        // its channel and the program's statics are still there: what it logs as it ends is
        // delivered too.
        window.screenRecorder().stopRecoveryPass();
        pelorin::foundation::GlobalQueue::shutdown();
        pelorin::NativeLogger::deliverPending();
    }
    return status;
}
