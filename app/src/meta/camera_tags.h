#pragma once

#include "src/meta/exif_tags.h"

namespace tovalin {

class RandomRead;

// The EXIF fields the information overlay shows (dates and camera fields) of
// a photo: from the EXIF block within the first MiB for JPEG, PNG, WebP,
// TIFF and RAW files, from the Exif item for HEIF files (recognised by their
// "ftyp" box). Empty tags when there are none or memory runs out.
// Values and pure functions: any thread (blocking reads).
detail::ExifTags readCameraTags(RandomRead& reader);

}  // namespace tovalin
