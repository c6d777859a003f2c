#pragma once
// Servers the tests start as processes of their own: ended with SIGTERM, then SIGKILL when they
// do not go within ten seconds.
#include <sys/types.h>

void endChild(pid_t process);
