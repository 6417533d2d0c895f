# Debian packages made with CPack: `tarnwick` (the program) and `tarnwick-sim` (the simulator), from
# what packaging/ installs. `cmake --build build --target package` or scripts/package.sh writes them
# to build/packages; scripts/check-packages.sh checks them.
# The date of this version, in the manual pages, the changelogs and the AppStream release.
set(TARNWICK_RELEASE_DATE "2026-12-30")
set(TARNWICK_RELEASE_TIME "Wed, 30 Dec 2026 00:00:00 +0000")
add_subdirectory(packaging)
if(NOT TARNWICK_PACKAGING_DATA)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
# CPack's own default drops the fourth part of the project's version.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${TARNWICK_DEVELOPER_NAME}")
set(CPACK_PACKAGE_CONTACT "${TARNWICK_CONTACT_EMAIL}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL program sim exporter)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWICK_DEVELOPER_NAME} <${TARNWICK_CONTACT_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARNWICK_HOME_URL}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tarnwick)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the ODBC driver, the font that stands in
# for Tahoma, and Qt SQL's SQLite driver, which the recording module asks Qt SQL for by name.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "tdsodbc, fonts-wine, libqt6sql6-sqlite")
# Host, program and login names in Chinese, Japanese or Korean are drawn from a CJK font; without one
# on the machine they show as boxes.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "tarnwick-sim")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "watch and clear the processes of a Microsoft SQL Server
Tarnwick is a desktop tool with which a database administrator watches and
clears the processes of a Microsoft SQL Server. One grid shows every server
process, coloured by its blocking state; the list sorts on the server; a
process is killed after a confirmation, and one command kills, pass by pass,
every process that blocks another. Every connection, server message, error
and kill is kept in an event history shown in the window's log box.
.
It connects through the FreeTDS ODBC driver, with SQL Server or Windows
authentication. The package also holds tarnwick-verinfo, which prints the
file version of an executable.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME tarnwick-sim)
set(CPACK_DEBIAN_SIM_DESCRIPTION "simulated Microsoft SQL Server for demos and tests
tarnwick-sim speaks the TDS protocol of Microsoft SQL Server (7.1 to 7.4) on
loopback addresses only, with a simulated process table and lock table: real
client connections are processes, transactions take table locks and block
each other, and kill ends them. Scenario files, installed with it, add
synthetic processes, blocking chains and logins.
.
It serves demonstrations of Tarnwick and tests of other SQL Server clients.")

set(CPACK_DEBIAN_EXPORTER_PACKAGE_NAME tarnwick-exporter)
# The ODBC driver is loaded at run time, where dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_EXPORTER_PACKAGE_DEPENDS "tdsodbc")
set(CPACK_DEBIAN_EXPORTER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_EXPORTER_DESCRIPTION "Prometheus exporter of the blocking state of Microsoft SQL Servers
tarnwick-exporter reads the process list of every configured Microsoft SQL
Server at each scrape and hands Prometheus the figures of its blocking chains:
the sessions blocked, the head blockers (and those idle in a transaction), the
depth of the deepest chain, cycles, and the longest and summed current waits,
with the server as the only label. It runs headless as a systemd service.
.
It connects through the FreeTDS ODBC driver, with SQL Server or Kerberos
authentication, and works with SQL Server 2000 as with current versions.")

include(CPack)
