# The soak's generated folders, sourced by bench/soak.sh. Each is made once
# and kept (a ".complete" mark says it was finished); the soak only reads them.

# A mixed photo folder: JPEG (camera-sized and small), HEIC, TIFF, RAW-like
# TIFFs under camera extensions, GIF and WebP (still and animated), PNG,
# short videos, and a share of truncated, corrupt and empty files, over a few
# subfolders.
make_photos() {
  local d="$1"
  [[ -f "$d/.complete" ]] && return
  rm -rf "$d"
  mkdir -p "$d/2024" "$d/2025/trip" "$d/odd"
  echo "making the photo folder $d (once)"
  local f=(-v error -y -f lavfi)
  ffmpeg "${f[@]}" -i testsrc2=size=1920x1080:rate=1 -frames:v 60 -q:v 4 "$d/2024/img_%03d.jpg"
  ffmpeg "${f[@]}" -i mandelbrot=size=4032x3024:rate=1 -frames:v 6 -q:v 4 "$d/2025/cam_%02d.jpg"
  ffmpeg "${f[@]}" -i testsrc=size=640x480:rate=1 -frames:v 20 -q:v 6 "$d/2025/trip/small_%02d.jpg"
  ffmpeg "${f[@]}" -i smptehdbars=size=1600x1200:rate=1 -frames:v 6 "$d/2025/scan_%02d.tif"
  ffmpeg "${f[@]}" -i rgbtestsrc=size=1200x800:rate=1 -frames:v 6 "$d/2025/shot_%02d.png"
  local k
  for k in 1 2 3; do
    cp "$d/2025/scan_0$k.tif" "$d/2025/trip/raw_$k.dng"
    cp "$d/2025/scan_0$((k + 3)).tif" "$d/2025/trip/raw_$k.nef"
  done
  for k in 1 2 3 4 5 6; do
    heif-enc -q 50 "$d/2024/img_00$k.jpg" -o "$d/2025/trip/phone_$k.heic" >/dev/null
  done
  ffmpeg "${f[@]}" -i testsrc=size=320x240:rate=10 -t 3 "$d/2025/anim_1.gif"
  ffmpeg "${f[@]}" -i life=size=200x200:rate=8 -t 4 "$d/2025/anim_2.gif"
  ffmpeg "${f[@]}" -i testsrc2=size=800x600:rate=1 -frames:v 1 -c:v libwebp "$d/2024/still_1.webp"
  ffmpeg "${f[@]}" -i mandelbrot=size=640x480:rate=1 -frames:v 1 -c:v libwebp "$d/2024/still_2.webp"
  ffmpeg "${f[@]}" -i testsrc=size=320x240:rate=10 -t 2 -c:v libwebp_anim -loop 0 "$d/2024/anim_3.webp"
  for k in 1 2 3; do
    ffmpeg "${f[@]}" -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=$((300 * k)):sample_rate=44100 \
      -t 4 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$d/2025/clip_$k.mp4"
  done
  ffmpeg "${f[@]}" -i testsrc=size=480x270:rate=25 -t 3 -c:v libvpx -b:v 500k "$d/2024/clip_4.webm"
  # Truncated copies, junk under media names, and empty files.
  local src name
  for src in 2024/img_010.jpg 2025/cam_01.jpg 2025/trip/phone_1.heic 2025/scan_01.tif 2025/shot_01.png \
             2024/still_1.webp 2025/clip_1.mp4 2025/anim_1.gif 2025/trip/raw_1.dng; do
    name="$(basename "$src")"
    head -c $(( $(stat -c %s "$d/$src") * 2 / 5 )) "$d/$src" > "$d/odd/cut_$name"
  done
  for name in junk.jpg junk.png junk.heic junk.tif junk.webp junk.gif junk.mp4 junk.dng junk.mkv; do
    head -c 6000 /dev/urandom > "$d/odd/$name"
  done
  # Right signatures, wrong insides.
  { printf '\xff\xd8\xff\xe1\x00\x10Exif\x00\x00II*\x00'; head -c 3000 /dev/urandom; } > "$d/odd/bad_exif.jpg"
  { printf '\x00\x00\x00\x18ftypheic\x00\x00\x00\x00mif1heic'; head -c 3000 /dev/urandom; } > "$d/odd/bad_box.heic"
  : > "$d/odd/empty.jpg"
  : > "$d/odd/empty.mp4"
  touch "$d/.complete"
}

# A music folder: tagged tracks of a few tens of seconds in MP3, Ogg and FLAC.
make_music() {
  local d="$1"
  [[ -f "$d/.complete" ]] && return
  rm -rf "$d"
  mkdir -p "$d/Album A" "$d/Album B"
  echo "making the music folder $d (once)"
  local k ext codec
  for k in 1 2 3 4 5 6 7 8; do
    case $((k % 3)) in
      0) ext=mp3; codec=(-c:a libmp3lame -b:a 96k) ;;
      1) ext=ogg; codec=(-c:a libvorbis -q:a 2) ;;
      2) ext=flac; codec=(-c:a flac) ;;
    esac
    ffmpeg -v error -y -f lavfi -i "sine=frequency=$((220 + 55 * k)):sample_rate=44100" -t $((25 + 5 * k)) \
      "${codec[@]}" -metadata title="Tone $k" -metadata artist="Soak" \
      -metadata album="Album $(( k <= 4 ? 1 : 2 ))" -metadata track="$k" \
      "$d/Album $([[ $k -le 4 ]] && echo A || echo B)/$(printf '%02d' "$k") Tone $k.$ext"
  done
  touch "$d/.complete"
}
