#pragma once
// One guard around every command a user gives: a run-time I/O error or a memory failure ends
// the command with a message, and the program keeps working.
#include "IoError.h"
#include "Messages.h"

#include <new>

template <class Command> void guarded(Command command) {
    try {
        command();
    } catch (const IoError& error) {
        showMessage(error.what());
    } catch (const std::bad_alloc&) {
        showMessage(outOfMemoryMessage);
    }
}
