#pragma once
// Umbrella header: main queue, serial and global queues, dispatch timers and work items.
#include "Frameworks/Foundation/DispatchTimer.h"
#include "Frameworks/Foundation/GlobalQueue.h"
#include "Frameworks/Foundation/MainQueue.h"
#include "Frameworks/Foundation/SerialQueue.h"
#include "Frameworks/Foundation/WorkItem.h"
