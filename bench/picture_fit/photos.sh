#!/usr/bin/env bash
# Puts photos and drawings for bench/picture_fit into FOLDER: the test images of a Debian package
# (scikit-image's), unpacked there without installing it. Needs apt-get's package lists.
set -euo pipefail
folder=${1:?usage: photos.sh FOLDER}
mkdir -p "$folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 777 "$work"  # apt fetches as its own user
(cd "$work" && apt-get download python3-skimage >/dev/null)
dpkg-deb -x "$work"/python3-skimage_*.deb "$work/unpacked"
data=$(find "$work/unpacked" -type d -path '*skimage/data' | head -n 1)
# Photos of people, animals, things and places; a drawing; a scan; textures.
for name in astronaut chelsea coffee motorcycle_left motorcycle_right camera coins moon ihc \
            logo color page gravel grass brick; do
  cp "$data/$name.png" "$folder/"
done
ls "$folder"
