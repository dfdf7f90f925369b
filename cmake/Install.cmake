# Sorvane as an installed desktop application: the executable, its desktop entry and AppStream
# metainfo, the icon in the hicolor theme, and a Debian package of that tree (`make package`).
# Everything takes the version from the project and the maker from SORVANE_COMPANY.

# The application title, which is also the program's WM_CLASS: the desktop entry's name and the
# class that the taskbar matches the running window by.
set(SORVANE_TITLE "SorvaneV${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(SORVANE_APP_ID "org.sorvane.Sorvane")
set(SORVANE_RELEASE_DATE "2026-12-18")

set(SORVANE_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/desktop/${SORVANE_APP_ID}.desktop)
set(SORVANE_METAINFO ${CMAKE_BINARY_DIR}/desktop/${SORVANE_APP_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/sorvane.desktop.in ${SORVANE_DESKTOP_ENTRY}
               @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/sorvane.metainfo.xml.in ${SORVANE_METAINFO}
               @ONLY)

install(TARGETS sorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SORVANE_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SORVANE_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/sorvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME sorvane.png)
endforeach()

# The Debian package. Its dependencies come from the libraries the binary links
# (dpkg-shlibdeps), so it installs with `apt install ./sorvane_9.1.0.0_amd64.deb`.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${SORVANE_COMPANY})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shopping-guide window for the marketplace")
set(CPACK_PACKAGE_DESCRIPTION
    "A small window that shows the maker's product guide and searches shops by keyword and by a range of seller credit.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SORVANE_COMPANY} <packages@sorvane.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://sorvane.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
