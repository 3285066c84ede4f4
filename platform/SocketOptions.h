#pragma once
#include "platform/SocketTypes.h"

// Turns Nagle's algorithm off on a TCP socket, for interactive channels where
// every small write must leave at once. False when the option cannot be set.
bool SetTcpNoDelay(SOCKET socket);
