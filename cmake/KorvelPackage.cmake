# `cpack -G DEB` (scripts/package): the Debian package of what cmake/KorvelInstall.cmake installs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvel")
set(CPACK_PACKAGE_CONTACT "${KORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "signing agent for qualified electronic signatures")
set(CPACK_PACKAGE_DESCRIPTION "Korvel holds the qualified electronic-signature keys of the people
at a desktop (key files, PKCS#11 tokens, cloud-signing keys), stays connected
to its business server through Redis publish/subscribe and answers the
server's signing requests with CMS/CAdES signatures.
.
The package holds the desktop program korvel, the command-line tool korvelctl,
the companion service korvelservice with its systemd unit (installed
disabled) and the signing library.")
# A system package lives below /usr whatever prefix the build was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the shared libraries the programs and the signing library link;
# the Qt plug-in that draws the SVG icon is loaded at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, passwd")
# The restart script's consent, the token modules p11-kit registers, Qt's own dialogs in Ukrainian. xdg-open, which opens links and files, is on
# every desktop already; recommending xdg-utils would bring, through its fallback opener's recommendations
# (libfile-mimeinfo-perl, libfile-desktopentry-perl), a terminal emulator to a machine that has none.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, p11-kit, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/dist/debian/postinst
  ${PROJECT_SOURCE_DIR}/dist/debian/prerm
  ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
