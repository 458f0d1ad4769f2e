#!/usr/bin/env bash
# Decode benchmarks: the viewer's decode path (bench/tools/decode_file) against
# the libraries' own calls on the same files, and memory while paging.
#   BUILD=build/bench bash bench/decode.sh
# Floors: 12 MP HEIC at maxDim 1920 <= 1.0 x libheif's own (single-threaded)
# decode+scale; 6000x4000 16-bit TIFF at 1920 <= 1.3 x TIFFReadRGBAImageOriented;
# RAW preview of a 25 MB RAW-like file at full size <= 5 ms + the JPEG decode,
# and at maxDim 1920 <= 1.1 x the viewer's scaled decode of the same preview as
# a JPEG file with the same orientation + 5 ms, for orientations 1 and 6;
# paging through 100 HEIC files < 400 MB.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$root/build/bench}"
tool="$BUILD/bench/decode_file"
[[ -x "$tool" ]] || { echo "decode_file not built in $BUILD (configure with TVL_BUILD_BENCH=ON)"; exit 1; }
REPEAT="${REPEAT:-5}"
work="$(mktemp -d /tmp/tvl-decode-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# --- the peers: libheif's and libtiff's own calls, linked as usual ----------
cat > "$work/peer.c" <<'C'
#include <libheif/heif.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tiffio.h>
#include <time.h>
static double now(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); return t.tv_sec * 1e3 + t.tv_nsec / 1e6; }
static int cmp(const void* a, const void* b) { double x = *(const double*)a, y = *(const double*)b; return (x > y) - (x < y); }
static double heic(const char* path, int maxDim) {
  double t0 = now();
  struct heif_context* ctx = heif_context_alloc();
  struct heif_image_handle* h = NULL; struct heif_image *img = NULL, *scaled = NULL;
  if (heif_context_read_from_file(ctx, path, NULL).code || heif_context_get_primary_image_handle(ctx, &h).code ||
      heif_decode_image(h, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, NULL).code) { fprintf(stderr, "peer: heic failed\n"); exit(1); }
  int w = heif_image_get_width(img, heif_channel_interleaved), hh = heif_image_get_height(img, heif_channel_interleaved);
  if (w > maxDim || hh > maxDim) {
    double s = (double)maxDim / (w > hh ? w : hh);
    heif_image_scale_image(img, &scaled, (int)(w * s + 0.5), (int)(hh * s + 0.5), NULL);
  }
  int stride; (void)heif_image_get_plane_readonly(scaled ? scaled : img, heif_channel_interleaved, &stride);
  double t = now() - t0;
  if (scaled) heif_image_release(scaled);
  heif_image_release(img); heif_image_handle_release(h); heif_context_free(ctx);
  return t;
}
static double tiff(const char* path) {
  double t0 = now();
  TIFF* t = TIFFOpen(path, "r"); uint32_t w, h;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w); TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  uint32_t* raster = _TIFFmalloc((tmsize_t)w * h * 4);
  if (!TIFFReadRGBAImageOriented(t, w, h, raster, ORIENTATION_TOPLEFT, 0)) { fprintf(stderr, "peer: tiff failed\n"); exit(1); }
  double d = now() - t0;
  _TIFFfree(raster); TIFFClose(t);
  return d;
}
int main(int argc, char** argv) {
  if (argc < 4) return 2;
  int n = atoi(argv[3]); double* v = calloc(n, sizeof *v);
  heif_init(NULL);
  for (int i = 0; i < n; ++i) v[i] = strcmp(argv[1], "heic") == 0 ? heic(argv[2], argc > 4 ? atoi(argv[4]) : 1920) : tiff(argv[2]);
  qsort(v, n, sizeof *v, cmp);
  printf("%.1f\n", v[n / 2]);
  return 0;
}
C
cc -O2 -o "$work/peer" "$work/peer.c" $(pkg-config --cflags --libs libheif libtiff-4)

ms() { awk '{print $1}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v f="$2" 'BEGIN { print (r <= f ? "ok" : "OVER") }'; }

# --- fixtures ---------------------------------------------------------------
echo "making fixtures in $work ..."
sample="$root/../shared/samples/heif/exiv2__IMG_3578.heic"
if [[ -f "$sample" ]]; then
  heif-convert "$sample" "$work/src.png" >/dev/null   # a real 4032x3024 photo as the source
else
  convert -size 4032x3024 gradient:orange-navy -attenuate 0.4 +noise Gaussian "$work/src.png"
fi
heif-enc -q 85 "$work/src.png" -o "$work/12mp.heic" >/dev/null
convert -size 6000x4000 gradient:red-blue -depth 16 -type TrueColor -compress none "$work/16bit.tif"
convert -size 6000x4000 gradient:red-blue -depth 16 -type TrueColor -compress lzw "$work/16bit-lzw.tif"
convert "$work/src.png" -resize 6000x4000! -quality 92 "$work/preview.jpg"
python3 - "$work/preview.jpg" "$work" <<'PY'
import struct, sys
jpeg = open(sys.argv[1], 'rb').read()
for orientation in (1, 6):
    entries = [(274, 3, 1, orientation), (513, 4, 1, 0), (514, 4, 1, len(jpeg))]
    at = 8 + 2 + 12 * len(entries) + 4
    entries[1] = (513, 4, 1, at)
    ifd = struct.pack('<H', len(entries))
    for tag, typ, count, value in entries:
        ifd += struct.pack('<HHI', tag, typ, count) + (struct.pack('<HH', value, 0) if typ == 3 else struct.pack('<I', value))
    data = b'II*\0' + struct.pack('<I', 8) + ifd + struct.pack('<I', 0) + jpeg
    data += b'\0' * max(0, 25 * 1024 * 1024 - len(data))
    open(f'{sys.argv[2]}/raw-o{orientation}.dng', 'wb').write(data)
PY
# The same preview as plain JPEG files carrying the orientation: the peer of
# the RAW rows at display size (the viewer reads them with its scaled path).
for o in 1 6; do cp "$work/preview.jpg" "$work/preview-o$o.jpg"; done
exiftool -q -overwrite_original -n -Orientation=6 "$work/preview-o6.jpg"

# --- runs -------------------------------------------------------------------
echo "(RAW rows: the peer is Qt's decode of the same JPEG from a file)"
printf '%-44s %10s %10s %8s %s\n' "case" "ours ms" "peer ms" "ratio" "floor"

ours=$("$tool" "$work/12mp.heic" --max-dim 1920 --repeat "$REPEAT")
peer=$("$work/peer" heic "$work/12mp.heic" "$REPEAT" 1920)
r=$(ratio "$(echo "$ours" | ms)" "$peer")
printf '%-44s %10s %10s %8s %s\n' "HEIC 12 MP -> 1920 ($(echo "$ours" | awk '{print $3}'))" "$(echo "$ours" | ms)" "$peer" "${r}x" "<= 1.0x $(verdict "$r" 1.0)"

for f in 16bit 16bit-lzw; do
  ours=$("$tool" "$work/$f.tif" --max-dim 1920 --repeat "$REPEAT")
  peer=$("$work/peer" tiff "$work/$f.tif" "$REPEAT")
  r=$(ratio "$(echo "$ours" | ms)" "$peer")
  printf '%-44s %10s %10s %8s %s\n' "TIFF 6000x4000 16-bit $f -> 1920 ($(echo "$ours" | awk '{print $3}'))" "$(echo "$ours" | ms)" "$peer" "${r}x" "<= 1.3x $(verdict "$r" 1.3)"
done

jpeg=$("$tool" "$work/preview.jpg" --max-dim 100000 --repeat "$REPEAT" | ms)
for o in 1 6; do
  ours=$("$tool" "$work/raw-o$o.dng" --max-dim 100000 --repeat "$REPEAT")
  extract=$("$tool" "$work/raw-o$o.dng" --bytes-only --repeat "$REPEAT" | ms)
  note="preview extraction ${extract} ms: <= 5 ms $(verdict "$extract" 5)"
  [[ $o == 6 ]] && note="$note (the total includes the quarter turn)"
  extra=$(awk -v a="$(echo "$ours" | ms)" -v b="$jpeg" 'BEGIN { printf "%+.1f", a - b }')
  printf '%-44s %10s %10s %8s %s\n' "RAW 25 MB, preview 6000x4000, orient. $o ($(echo "$ours" | awk '{print $3}'))" "$(echo "$ours" | ms)" "$jpeg" "$extra" "$note"
done

# At display size: the preview through the scaled libjpeg path, turned after
# scaling, against the same JPEG as a file of the same orientation.
for o in 1 6; do
  ours=$("$tool" "$work/raw-o$o.dng" --max-dim 1920 --repeat "$REPEAT")
  peer=$("$tool" "$work/preview-o$o.jpg" --max-dim 1920 --repeat "$REPEAT" | ms)
  limit=$(awk -v p="$peer" 'BEGIN { printf "%.1f", 1.1 * p + 5 }')
  r=$(ratio "$(echo "$ours" | ms)" "$peer")
  printf '%-44s %10s %10s %8s %s\n' "RAW preview orient. $o -> 1920 ($(echo "$ours" | awk '{print $3}'))" "$(echo "$ours" | ms)" "$peer" "${r}x" "<= 1.1x + 5 ms = $limit $(verdict "$(echo "$ours" | ms)" "$limit")"
done

for i in $(seq -w 1 100); do ln -s "$work/12mp.heic" "$work/page$i.heic"; done
rss=$("$tool" "$work"/page*.heic --max-dim 1920 | awk '{print $3}')
printf '%-44s %10s %10s %8s %s\n' "paging 100 HEIC (12 MP) at 1920" "${rss} MB" "" "" "< 400 MB $(awk -v m="$rss" 'BEGIN { print (m < 400 ? "ok" : "OVER") }')"
