#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# when any is missing. Sourced by the other scripts.
tqv_packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev googletest libbenchmark-dev
              libsqlite3-dev zlib1g-dev libxapian-dev pkg-config libxml2-dev
              libssl-dev clang libclang-rt-14-dev lld python3 hunspell-ko libhangul-data
              gimp-help-ko debian-faq-ko libreoffice-help-ko libicu-dev ccache universal-ctags libsodium-dev
              chromium chromium-driver fonts-nanum
              libpoppler-cpp-dev libgsf-1-dev libzip-dev libarchive-dev libchm-dev
              libgmime-3.0-dev libseccomp-dev poppler-utils undbx curl libpff-dev libbfio-dev libmimalloc-dev pff-tools pst-utils
              apache2-utils lighttpd media-types redis-server redis-tools
              libjpeg62-turbo-dev libpng-dev libgif-dev xdg-utils libgdk-pixbuf2.0-bin xapian-omega
              libxss-dev libsystemd-dev libgdk-pixbuf-2.0-dev librsvg2-common shared-mime-info
              adwaita-icon-theme recollcmd python3-recoll gnome-user-docs
              libtag1-dev libexif-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
              libayatana-appindicator3-dev libgtk-3-dev xvfb xauth dbus-daemon
              libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui libreoffice-help-en-us
              libmariadb-dev mariadb-server mariadb-client unixodbc-dev unixodbc odbc-mariadb libsqliteodbc
              sqlite3)

tqv_install_deps() {
  local missing=()
  for p in "${tqv_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}
