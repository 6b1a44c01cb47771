# cmake --install and cpack -G DEB: the program in bin/, its own files (logos, partner logos,
# GeoData map layers, page pictures, three.js) in share/cindral-ground/resources/, where
# ProgramDataDirectory finds them from the program's directory. The paths are fixed (not
# GNUInstallDirs) because the program looks exactly there.
install(TARGETS cindral-ground RUNTIME DESTINATION bin)
# The build tree's copy of resources/, which also holds the three.js files copied at build time.
install(DIRECTORY ${CMAKE_BINARY_DIR}/resources/ DESTINATION share/cindral-ground/resources
        PATTERN "*.py" EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/cindral-ground)

set(CPACK_PACKAGE_NAME cindral-ground)
set(CPACK_PACKAGE_VENDOR "Cindral Ground developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Products from airborne infrared wildfire line-scanner logs")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Turns the logs of an airborne infrared line scanner into the products fire crews use: "
       "the Clean strip chart, the Ortho GeoTIFF, VRML worlds, the mission mosaic, GIS exports "
       "and heat maps, from a web page served on localhost or from the command line.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The program without its debugging symbols, whatever the build type.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Cindral Ground developers <maintainers@cindral-ground.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The shared libraries the program links (libjpeg, libtiff, libpng, shapelib, FreeType,
# fontconfig, the C++ runtime ...) become dependencies through dpkg-shlibdeps; the fonts the
# text is drawn with (Liberation Sans stands for "Arial") are not linked, so they are named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fontconfig")
# The window opens in the user's browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)

# The install into a temporary prefix, and the installed program run from there.
if(CG_BUILD_TESTS)
  add_test(NAME install_layout
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                   -DWORK=${CMAKE_BINARY_DIR}/install-check -P ${CMAKE_SOURCE_DIR}/cmake/check_install.cmake)
  set_tests_properties(install_layout PROPERTIES LABELS install TIMEOUT 300)
endif()
