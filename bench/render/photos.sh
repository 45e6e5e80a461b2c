# Sourced by the render benchmarks.
#
#   make_photos DIR COUNT DISTINCT QUALITY
#
# Fills the array `photos` with COUNT 12-megapixel JPEGs (4000x3000, made
# with ImageMagick) in DIR: DISTINCT plasma pictures, the rest copies of them
# under names of their own, so that each slide still reads and scales its
# own file.
make_photos() {
  local dir=$1 count=$2 distinct=$3 quality=$4 i photo
  photos=()
  for ((i = 0; i < count; ++i)); do
    photo="$dir/photo$i.jpg"
    if ((i < distinct)); then
      convert -size 4000x3000 "plasma:fractal" -seed "$i" -quality "$quality" "$photo"
    else
      cp "$dir/photo$((i % distinct)).jpg" "$photo"
    fi
    photos+=("$photo")
  done
}
