#pragma once
// The computer's DNS host name as the system knows it, without asking any
// name server (the network must not be queried just to name ourselves).
#include <string>

// UTF-8; the fully qualified name when the system's host name carries its
// domain, else the plain host name. False (and out empty) when there is none.
bool GetDnsHostName(std::string& out);
