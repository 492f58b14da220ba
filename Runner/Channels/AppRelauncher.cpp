/*
 * Starts a second instance and then quits this one through the main queue, and stays running if
 * the start fails. Both steps go through replaceable functions that fall back to the Qt calls when
 * empty.
 */
#include "Runner/Channels/AppRelauncher.h"

#include "Frameworks/Foundation/MainQueue.h"
#include "Runner/Logging/NativeLogger.h"

#include <QCoreApplication>
#include <QProcess>

namespace pelorin::channels {

namespace {
std::function<bool()>& launchStep() {
    static std::function<bool()> f;
    return f;
}
std::function<void()>& terminateStep() {
    static std::function<void()> f;
    return f;
}

bool launchNewInstance() {
    if (launchStep()) return launchStep()();
    // The first argument is the program itself, so it is skipped; passing it on would hand the new
    // instance an extra argument.
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
}

void terminate() {
    if (terminateStep()) return terminateStep()();
    QCoreApplication::quit();
}
}  // namespace

void AppRelauncher::relaunch() {
    if (!launchNewInstance()) {
        NativeLogger::log("ERROR", "Main", "Relaunch failed: the new instance could not be started");
        return;
    }
    foundation::MainQueue::async([] { terminate(); });
}

void AppRelauncher::setStepsForTesting(std::function<bool()> launch, std::function<void()> quit) {
    launchStep() = std::move(launch);
    terminateStep() = std::move(quit);
}

}  // namespace pelorin::channels
