#pragma once

#include <QString>
#include <QtGlobal>

namespace tovalin::scan_names {

// The texts the music walk makes from the names it lists, each for the usual
// ASCII name in one pass. Pure functions: any thread.

// The extensions the library lists, lower-case, without the dot.
extern const char* const kExtensions[15];

// Whether a file name ends in one of kExtensions, decided on the file
// system's bytes so that the many names that do not are never decoded.
bool hasMusicExtension(const char* name);

// The name the music folder goes by in albums and relative paths. A whole
// drive or the file system root has no base name; it goes by its own path.
QString rootNameOf(const QString& folder);

// Backslashes read as "/", lower-cased: one file reached under two spellings
// of its path counts once.
QString duplicateKey(QString path);

// A 64-bit hash of duplicateKey(name), computed without building the key for
// the usual ASCII names. Equal keys give equal hashes.
quint64 keyHash(const QString& name);

// naturalKey(name) (sort_spec.h), the same key, in one allocation.
QString nameKey(const QString& name);

}  // namespace tovalin::scan_names
