# The Debian package: qarnserver_<version>_<arch>.deb (cpack -G DEB in the build folder; see
# scripts/package.sh). What goes into it is in packaging/CMakeLists.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qarnserver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo print server for order folders")
set(CPACK_PACKAGE_DESCRIPTION
    "Veltor Qarn SERVER prints photo orders unattended. Order-taking software drops
each order as a folder of BMP pictures, each with a small settings file naming
its print format and copies, into ToPrint; the server prints them through CUPS
on the printers of each format in turn, with each printer's saved driver
settings, position corrections and optional ICC colour transform and gamma,
then deletes what it printed. A print journal makes sure that no picture is
printed twice, even after a crash.

The operator works in one Russian-language window, started from the menu. A
headless mode runs the same server as a user or system service.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QARN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages come from the program (dpkg-shlibdeps); adduser makes the service's user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-daemon, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
