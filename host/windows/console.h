#pragma once
// The program is a GUI program (no console of its own). Started from a
// console, its output goes to that console; started from a debugger that
// gave it none, it opens one. Owner thread: main, before anything writes.

namespace tovalin::win32 {

enum class Console { none, parent, created };

// Attaches to the parent's console; failing that, with a debugger present,
// creates one. When a console was had, standard output and error are
// reopened on it (or, when that fails, the existing descriptors are made to
// point there) and the C++ streams resynchronised.
Console attachConsole();

}  // namespace tovalin::win32
