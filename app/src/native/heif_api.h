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
inline constexpr std::int32_t colorspaceYCbCr = 0;
inline constexpr std::int32_t colorspaceMonochrome = 2;
inline constexpr std::int32_t chromaMonochrome = 0;
inline constexpr std::int32_t chroma420 = 1;
inline constexpr std::int32_t chroma422 = 2;
inline constexpr std::int32_t chroma444 = 3;
inline constexpr std::int32_t channelY = 0;
inline constexpr std::int32_t channelCb = 1;
inline constexpr std::int32_t channelCr = 2;
}  // namespace heif_const

// The start of libheif's nclx colour description (the fields read here).
struct HeifNclx {
    std::uint8_t version;
    std::int32_t colorPrimaries;
    std::int32_t transferCharacteristics;
    std::int32_t matrixCoefficients;
    std::uint8_t fullRangeFlag;
};
static_assert(offsetof(HeifNclx, matrixCoefficients) == 12 && offsetof(HeifNclx, fullRangeFlag) == 16,
              "laid out as libheif's heif_color_profile_nclx");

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
    // Optional: the decoder's own planes, so that the picture is converted
    // and scaled by our code on both cores (see LibHeif::decodeImage).
    std::int32_t (*imageHandleGetLumaBitsPerPixel)(const void* handle) = nullptr;
    std::int32_t (*imageGetColorspace)(const void* image) = nullptr;
    std::int32_t (*imageGetChromaFormat)(const void* image) = nullptr;
    std::int32_t (*imageGetBitsPerPixelRange)(const void* image, std::int32_t channel) = nullptr;
    HeifError (*imageGetNclxColorProfile)(const void* image, HeifNclx** nclx) = nullptr;
    void (*nclxColorProfileFree)(HeifNclx* nclx) = nullptr;

    bool hasPlanes() const {
        return imageHandleGetLumaBitsPerPixel && imageGetColorspace && imageGetChromaFormat &&
               imageGetBitsPerPixelRange && imageGetNclxColorProfile && nclxColorProfileFree &&
               imageHandleHasAlphaChannel;
    }
};

}  // namespace tovalin
