/*
 * Checks how HeifLibraryFiles::resolve() turns an optional override and the program's folder into
 * the names of the libraries to load. A table lists each form of override with the six results
 * expected, and one loop compares them field by field.
 */
#include "src/native/heif_library_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

TEST(HeifLibraryFiles, OverrideRules) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    struct Case {
        const char* name;
        QString override;
        // An empty dav1dFallback means there is no second name to try: only the case without an
        // override falls back to the library search for dav1d.
        QString libheif, de265, libDir, plugin, dav1d, dav1dFallback;
    };
    // The folder cases use a directory that really exists. A trailing slash stays in libDir but is
    // not doubled in the file paths.
    const Case cases[] = {
        {"no override: library search, plug-in beside the program", "", "libheif.so.1", "libde265.so.0", "/opt/tvl",
         "/opt/tvl/libheif-dav1d.so", "/opt/tvl/libdav1d.so.6", "libdav1d.so.6"},
        {"a folder: everything from it", d, d + "/libheif.so.1", d + "/libde265.so.0", d, d + "/libheif-dav1d.so",
         d + "/libdav1d.so.6", ""},
        {"a folder with a trailing slash", d + "/", d + "/libheif.so.1", d + "/libde265.so.0", d + "/",
         d + "/libheif-dav1d.so", d + "/libdav1d.so.6", ""},
        {"a file: libheif is it, the rest from its folder", "/x/y/libheif-custom.so", "/x/y/libheif-custom.so",
         "/x/y/libde265.so.0", "/x/y", "/x/y/libheif-dav1d.so", "/x/y/libdav1d.so.6", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HeifLibraryFiles f = HeifLibraryFiles::resolve(c.override, QStringLiteral("/opt/tvl"));
        EXPECT_EQ(f.libheif, c.libheif);
        EXPECT_EQ(f.de265, c.de265);
        EXPECT_EQ(f.libDir, c.libDir);
        EXPECT_EQ(f.plugin, c.plugin);
        EXPECT_EQ(f.dav1d, c.dav1d);
        EXPECT_EQ(f.dav1dFallback, c.dav1dFallback);
    }
}

}  // namespace
}  // namespace tovalin
