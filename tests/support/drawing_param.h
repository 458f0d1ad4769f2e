#pragma once
// Runs video tests with the outputs drawing through OpenGL and in software.

#include "src/player/video_output.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace tovalin {

// For the test names' parameter: found through the type's namespace.
inline void PrintTo(VideoOutput::Drawing drawing, std::ostream* out) {
    *out << (drawing == VideoOutput::Drawing::openGl ? "OpenGL" : "software");
}

namespace test {

inline auto bothDrawings() {
    return ::testing::Values(VideoOutput::Drawing::openGl, VideoOutput::Drawing::software);
}

inline std::string drawingName(const ::testing::TestParamInfo<VideoOutput::Drawing>& info) {
    return info.param == VideoOutput::Drawing::openGl ? "OpenGl" : "Software";
}

}  // namespace test
}  // namespace tovalin
