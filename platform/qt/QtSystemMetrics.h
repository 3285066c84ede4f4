#pragma once
// The screen metrics of GetSystemMetrics from Qt: the primary screen's size
// in device pixels, kept up to date as screens change. Install once on the UI
// thread after the QApplication exists; GetSystemMetrics may then be called
// from any thread.
void InstallQtSystemMetrics();
