#pragma once

#include <QString>

#include <functional>

// The window toolkit's services that the program's logic calls.

// Shows a text in a modal message box with an OK button alone, no icon and the
// application's title as caption; returns when the user has closed it.
void ShowMessage(const QString &text);
// What the port handling tells the user through: ShowMessage in the window,
// a line on stderr in the recorder.
using ShowMessageFunction = std::function<void(const QString &text)>;

// Handles every user-interface event that is waiting, without waiting for new ones.
void ProcessPendingEvents();
// Chooses the event dispatcher that makes ProcessPendingEvents cheapest; to
// be called before the application object is made.
void PreferLeanEventDispatcher();
using ProcessPendingEventsFunction = void (*)();

// Ends the program at once with status 0: no further event is handled and
// the window gets no chance to react.
[[noreturn]] void EndProgram();

// Tells the user of a fault that the program can't go on from (on stderr and,
// where there is a window system, in a message box) and exits with status 1.
[[noreturn]] void ExitWithError(const QString &text);
