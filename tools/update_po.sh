#!/usr/bin/env bash
# Gathers the check's texts into po/tastrum.pot and merges them into each po/LANG.po; the new and
# changed texts then wait there, marked fuzzy or empty, for their translation.
# Usage: bash tools/update_po.sh
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(tastrum VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ \
  --keyword=ngettext:1,2 --add-comments=TRANSLATORS: --sort-by-file --add-location=file \
  --package-name=tastrum --package-version="$version" \
  --msgid-bugs-address=tastrum@example.org --copyright-holder="Tastrum developers" \
  -o po/tastrum.pot src/check/*.cpp
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-fuzzy-matching --add-location=file "$po" \
    po/tastrum.pot
done
