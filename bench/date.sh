#!/usr/bin/env bash
# Dates taken of 2,000 JPEGs of ~128 KB and 2,000 of ~2.3 MB, each with a
# camera-like EXIF block and its own DateTimeOriginal, warm cache: our
# readDateTaken against the floor (open + read the first 64 KiB), exiv2 and
# exiftool -fast2; plus the bytes a RAW preview extraction reads outside its
# JPEG. Run through scripts/bench, which sets $BUILD.
#   DATE_BENCH_COUNT (default 2000 per size), DATE_BENCH_DATA (default $BUILD/bench-data/date)
set -euo pipefail
: "${BUILD:?run through scripts/bench}"
bin="$BUILD/bench/date_bench"
count=${DATE_BENCH_COUNT:-2000}
data=${DATE_BENCH_DATA:-$BUILD/bench-data/date}

for tool in ffmpeg exiftool; do
  command -v "$tool" >/dev/null || { echo "date: $tool is needed to make the test files"; exit 1; }
done

if [[ ! -f "$data/.made-$count" ]]; then
  echo "making $count + $count JPEGs in $data (once)"
  rm -rf "$data"
  mkdir -p "$data"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  noise() {  # size output: a noise picture so the files are camera-sized
    ffmpeg -v error -y -f lavfi -i "nullsrc=s=$1,geq=lum='random(1)*255':cb='128+random(2)*20':cr=128" \
      -frames:v 1 -q:v 5 "$2"
  }
  noise 512x384 "$tmp/small.jpg"
  noise 2304x1728 "$tmp/large.jpg"
  noise 160x120 "$tmp/thumb.jpg"
  # A camera's EXIF block: IFD0, the Exif IFD with exposure data, GPS and an
  # IFD1 thumbnail. The DateTimeOriginal below is replaced in every copy.
  exiftool -q -q -overwrite_original \
    -Make="Canon" -Model="Canon EOS 5D Mark IV" -Orientation#=1 -XResolution=72 -YResolution=72 \
    -ResolutionUnit=inches -Software="Firmware Version 1.2.0" -Artist="Tovalin Bench" -Copyright="none" \
    -ModifyDate="2019:01:01 00:00:02" -DateTimeOriginal="2019:01:01 00:00:00" -CreateDate="2019:01:01 00:00:01" \
    -ExposureTime=1/125 -FNumber=5.6 -ExposureProgram#=3 -ISO=400 -ExifVersion=0231 -ShutterSpeedValue=1/125 \
    -ApertureValue=5.6 -ExposureCompensation=0 -MeteringMode#=5 -Flash#=16 -FocalLength=50 \
    -SubSecTimeOriginal=42 -ColorSpace#=1 -ExifImageWidth=6720 -ExifImageHeight=4480 \
    -FocalPlaneXResolution=1600 -FocalPlaneYResolution=1600 -FocalPlaneResolutionUnit=inches \
    -CustomRendered#=0 -ExposureMode#=0 -WhiteBalance#=0 -SceneCaptureType#=0 \
    -SerialNumber=012345678901 -LensModel="EF24-70mm f/2.8L II USM" -LensSerialNumber=0000012345 \
    -GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E -GPSAltitude=35 \
    "-ThumbnailImage<=$tmp/thumb.jpg" "$tmp/small.jpg" "$tmp/large.jpg"
  "$bin" --make "$data/small" "$tmp/small.jpg" "$count"
  "$bin" --make "$data/large" "$tmp/large.jpg" "$count"
  touch "$data/.made-$count"
fi
echo "files: $(ls "$data/small" | wc -l) of $(du -k "$data/small/img_00000.jpg" | cut -f1) KB," \
  "$(ls "$data/large" | wc -l) of $(du -k "$data/large/img_00000.jpg" | cut -f1) KB"

# Warm the page cache so every reader sees the same memory-speed files.
cat "$data"/small/*.jpg "$data"/large/*.jpg > /dev/null
total=$((count * 2))
# Each peer is timed by the CPU time it spends (user + system, children
# included) and by the wall clock: on a busy machine the wall clock also
# counts the time other programs hold the cores.
timed() {  # name command...: appends --peer name=cpu_rate:wall_rate
  local name=$1 out
  shift
  out=$( { /usr/bin/time -f "%U %S %e" "$@" > /dev/null; } 2>&1 | tail -1)
  peers+=(--peer "$name=$(awk -v n="$total" -v u="${out%% *}" -v r="$out" \
    'BEGIN { split(r, f, " "); printf "%.0f:%.0f", n / (f[1] + f[2]), n / f[3] }')")
}
peers=()
timed exiftool exiftool -fast2 -q -q -s3 -DateTimeOriginal "$data/small" "$data/large"
if command -v exiv2 >/dev/null; then
  timed exiv2 sh -c "find '$data/small' '$data/large' -name '*.jpg' -print0 |
    xargs -0 -n 1000 exiv2 -q -K Exif.Photo.DateTimeOriginal -Pv pr"
else
  echo "exiv2 is not installed (apt-get install exiv2): no exiv2 figure"
fi

"$bin" --data "$data" "${peers[@]}" --benchmark_min_time=1
