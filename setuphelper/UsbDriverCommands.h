#pragma once
// Kelprep's "uninstall_libusbwin32": takes away the access rules that
// "install_libusbwin32" gave Apple devices for USB capture, so that the
// phones go back to how the system treats them by default. Needs root.
// Returns 1, always (the caller reads no result).
int UninstallLibusbDriver();
