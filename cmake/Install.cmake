# Sorvane as an installed desktop application: the executable, its desktop entry and AppStream
# metainfo, the icon in the hicolor theme and the manual page. The Debian package (debian/,
# `make package`) ships this tree. Everything takes the version from the project and the maker
# from SORVANE_COMPANY.

# The desktop entry's name and the class that the taskbar matches the running window by are the
# application title (SORVANE_TITLE), which is also the program's WM_CLASS.
set(SORVANE_APP_ID "org.sorvane.Sorvane")
set(SORVANE_RELEASE_DATE "2026-12-18")

set(SORVANE_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/desktop/${SORVANE_APP_ID}.desktop)
set(SORVANE_METAINFO ${CMAKE_BINARY_DIR}/desktop/${SORVANE_APP_ID}.metainfo.xml)
set(SORVANE_MANUAL ${CMAKE_BINARY_DIR}/desktop/sorvane.1)
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/sorvane.desktop.in ${SORVANE_DESKTOP_ENTRY}
               @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/sorvane.metainfo.xml.in ${SORVANE_METAINFO}
               @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/sorvane.1.in ${SORVANE_MANUAL} @ONLY)

install(TARGETS sorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SORVANE_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SORVANE_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/sorvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME sorvane.png)
endforeach()
install(FILES ${SORVANE_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
