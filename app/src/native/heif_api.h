#pragma once

#include <cstddef>
#include <cstdint>

namespace tovalin {

// The part of libheif's C interface the program calls, declared here because
// libheif is loaded at run time and its headers are not needed to build.
// Opaque libheif objects (context, image handle, image) are plain pointers
// that are only handed back to libheif. Values and pure functions: any thread.

// libheif's error record, returned by value.
struct HeifError {
    std::int32_t code;     // 0: success
    std::int32_t subcode;
    const char* message;   // NUL-terminated UTF-8; may be null
};
static_assert(sizeof(HeifError) == 16, "libheif returns a 16-byte error record");

namespace heif_const {
inline constexpr std::int32_t colorspaceRgb = 1;
inline constexpr std::int32_t chromaInterleavedRgba = 11;
inline constexpr std::int32_t channelInterleaved = 10;
inline constexpr std::int32_t compressionAv1 = 4;
}  // namespace heif_const

struct HeifApi {
    void* (*contextAlloc)() = nullptr;
    void (*contextFree)(void* context) = nullptr;
    HeifError (*contextReadFromFile)(void* context, const char* path, const void* options) = nullptr;
    HeifError (*contextReadFromMemoryWithoutCopy)(void* context, const void* data, std::size_t size,
                                                  const void* options) = nullptr;
    HeifError (*contextGetPrimaryImageHandle)(void* context, void** handle) = nullptr;
    HeifError (*decodeImage)(const void* handle, void** image, std::int32_t colorspace, std::int32_t chroma,
                             const void* options) = nullptr;
    HeifError (*imageScaleImage)(const void* image, void** scaled, std::int32_t width, std::int32_t height,
                                 const void* options) = nullptr;
    const std::uint8_t* (*imageGetPlaneReadonly)(const void* image, std::int32_t channel,
                                                 std::int32_t* stride) = nullptr;
    std::int32_t (*imageGetWidth)(const void* image, std::int32_t channel) = nullptr;
    std::int32_t (*imageGetHeight)(const void* image, std::int32_t channel) = nullptr;
    void (*imageRelease)(const void* image) = nullptr;
    void (*imageHandleRelease)(const void* handle) = nullptr;
    const char* (*getVersion)() = nullptr;
    HeifError (*init)(const void* params) = nullptr;
    std::int32_t (*haveDecoderForFormat)(std::int32_t format) = nullptr;
    HeifError (*loadPlugin)(const char* path, const void** pluginInfo) = nullptr;

    // Optional (the binding works without them): the primary image's size,
    // checked against the pixel limit before anything is decoded.
    std::int32_t (*imageHandleGetWidth)(const void* handle) = nullptr;
    std::int32_t (*imageHandleGetHeight)(const void* handle) = nullptr;
    // Optional: whether the picture has transparency, so an opaque one is
    // handed over without an alpha channel to blend.
    std::int32_t (*imageHandleHasAlphaChannel)(const void* handle) = nullptr;
    // Optional: the thumbnail items of an image, for a quick first look.
    std::int32_t (*imageHandleGetNumberOfThumbnails)(const void* handle) = nullptr;
    std::int32_t (*imageHandleGetListOfThumbnailIds)(const void* handle, std::uint32_t* ids,
                                                     std::int32_t count) = nullptr;
    HeifError (*imageHandleGetThumbnail)(const void* handle, std::uint32_t id, void** thumbnail) = nullptr;
    // Optional: how many threads libheif may decode the tiles of a grid
    // image with.
    void (*contextSetMaxDecodingThreads)(void* context, std::int32_t threads) = nullptr;
};

}  // namespace tovalin
