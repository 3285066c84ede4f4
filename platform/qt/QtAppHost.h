#pragma once
// The process's QApplication. The program creates it at start-up; tests and
// helper programs call EnsureQApplication, which makes one (with the
// platform plug-in the environment selects) when none exists yet. Call on the
// thread that is to be the UI thread.
class QApplication;

QApplication* EnsureQApplication();
