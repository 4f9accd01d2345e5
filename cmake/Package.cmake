# The Debian package (`cpack -G DEB` in a configured build folder, or `make package`): the
# install of cmake/Install.cmake under /usr as "quendrial_VERSION_ARCH.deb". Its dependencies are
# the shared libraries the programs and helpers link, found by dpkg-shlibdeps, plus what they
# load or run at run time (scripts/install-deps lists the same for a build machine).

set(VARMELLO_PACKAGE_MAINTAINER "Quendrial Zozuz developers <developers@quendrial.example>"
  CACHE STRING "The Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quendrial)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quendrial Zozuz")
set(CPACK_PACKAGE_CONTACT ${VARMELLO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded or run at run time, so dpkg-shlibdeps cannot see them: the tray library (loaded when the
# desktop has a tray), the secret service client that keeps the sign-in tokens, the opener of
# folders, links and downloaded updates, the clipboard under X11, desktop notifications, and the
# root certificates of the programs the service runs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libayatana-appindicator3-1, libsecret-tools, xdg-utils, xclip, libnotify-bin, ca-certificates")
# Features that answer "not available" without them: text in images (the anonymisation run's
# OCR, in English and Hungarian), video, Git history, screenshots under X11 or Wayland and the
# clipboard under Wayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "tesseract-ocr, tesseract-ocr-eng, tesseract-ocr-hun, ffmpeg, git, scrot")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "grim, wl-clipboard")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop super-app with a local service that keeps your data")
# The extended description; CPack puts the summary line above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quendrial Zozuz is one window (GTK and WebKitGTK) for files, folder sync
between your devices, chat, notes, projects, contacts, e-signatures and
a knowledge base. The data lives in a local HTTP service on the loopback
interface, in SQLite databases under ~/.config/quendrial.

This package holds the desktop program quendrial and quendrial-service,
the same service without a window for machines without a display, which
serves the web interface to a browser.")

include(CPack)
