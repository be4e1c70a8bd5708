# Installing and packaging: the program, its resources, the desktop entry, the launcher icons, the
# AppStream metainfo and the man page, all under the chosen prefix; `make deb` turns that into a .deb.
include(GNUInstallDirs)

set(KAVERO_APP_ID app.kavero.Kavero)

install(TARGETS kavero RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The plug-ins, where the program looks for them from its own path (src/CMakeLists.txt).
install(TARGETS kavero_camera_plugin kavero_matcher_plugin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kavero)
install(DIRECTORY resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kavero)
install(FILES data/${KAVERO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/icons/${KAVERO_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 64 128 256)
    install(FILES data/icons/${size}x${size}/apps/${KAVERO_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

configure_file(data/${KAVERO_APP_ID}.metainfo.xml.in ${PROJECT_BINARY_DIR}/${KAVERO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${KAVERO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The man page is made from the program's own --help, so the two never disagree. A cross build runs the
# program through qemu-user (binfmt), told where the target's libraries are by KAVERO_EMULATOR_ENV.
find_program(HELP2MAN help2man)
if(HELP2MAN)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/kavero.1.gz
        COMMAND ${CMAKE_COMMAND} -E env ${KAVERO_EMULATOR_ENV}
            ${HELP2MAN} --no-info --no-discard-stderr --section=1
            "--name=reads food packages and rates what is in them"
            "--help-option=--help" "--version-option=--version"
            "--output=${PROJECT_BINARY_DIR}/kavero.1"
            $<TARGET_FILE:kavero>
        COMMAND gzip -n -9 -f ${PROJECT_BINARY_DIR}/kavero.1
        DEPENDS kavero
        COMMENT "Writing the man page from kavero --help"
        VERBATIM)
    add_custom_target(man ALL DEPENDS ${PROJECT_BINARY_DIR}/kavero.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/kavero.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    message(WARNING "help2man not found: no man page (scripts/install-deps.sh installs it)")
endif()

# The package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavero)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kavero team")
set(CPACK_PACKAGE_CONTACT "The Kavero team <team@kavero.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "food package scanner: barcode, score, diet check and AR table")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Point the camera at a food package: Kavero reads its barcode, the text on the
package, the E-numbers on its label or its printed nutrition table, finds the
product in the Open Food Facts database (with a cache and an offline set), and
rates it from 0 to 100 from the 2023 Nutri-Score, its additives and an organic
label. It checks the product against your diet profile, suggests better
products, and can stand its sugar, salt or fat on the real table as sugar
cubes, teaspoons of salt or fat portions. Latvian, English and Russian.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://kavero.app)
set(CPACK_STRIP_FILES ON)
# What the libraries found by dpkg-shlibdeps do not name: the recogniser's language data, a GL driver
# for EGL, the voices, and the URL opener.
set(KAVERO_RUNTIME_DEPENDS
    "tesseract-ocr-eng, tesseract-ocr-lav, tesseract-ocr-rus, libegl-mesa0, libgl1-mesa-dri, espeak-ng-data")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, xdg-user-dirs")
if(KAVERO_SHLIBDEPS_FILE)
    # A cross build: dpkg-shlibdeps ran in the target's root (scripts/deb.sh) and left its answer here.
    file(READ ${KAVERO_SHLIBDEPS_FILE} shlibdeps)
    string(STRIP "${shlibdeps}" shlibdeps)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${shlibdeps}, ${KAVERO_RUNTIME_DEPENDS}")
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KAVERO_RUNTIME_DEPENDS}")
endif()
if(CMAKE_CROSSCOMPILING AND KAVERO_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KAVERO_DEB_ARCH})
endif()
include(CPack)
