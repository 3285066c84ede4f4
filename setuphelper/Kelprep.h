#pragma once
// Kelprep, the setup helper: one command per run, chosen by "--type", run
// with administrator rights (the program starts it through pkexec), with the
// command's result as exit code:
//   "1" --name N            start service N and wait         0, an error code, -1
//   "stopserver" --name N   stop N after its dependents      0, an error code, -1
//   "createrule" [--name R] --path P   inbound TCP and UDP rules R for P   0, 1 on failure
//   "removerule" [--name R]           remove every rule R               0, 1 on failure
//   "install_libusbwin32" --serial S  USB capture access for iPhone S   0, 1
//   "uninstall_libusbwin32"           remove every such access          1
//   "0"                               install (enable and start) Bonjour 0, 1, an error code
// Missing or unknown "--type": 1. An exception escaping a command: -1.
// Every value from outside is checked: service names against the known
// list, serials for plain letters and digits, the rule's program path
// against the program installed beside Kelprep.
#include <string>
#include <vector>

// args[0] is Kelprep's own path, as in argv.
int KelprepMain(const std::vector<std::wstring>& args);
