#pragma once
// Servers the tests start as processes of their own: ended with SIGTERM, then SIGKILL when they
// do not go within ten seconds.
#include <string>
#include <sys/types.h>
#include <utility>

void endChild(pid_t process);

// Runs a shell command (a program under test); its status and what it wrote to either stream.
std::pair<int, std::string> runCommand(const std::string& command);
