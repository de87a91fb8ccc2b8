# Debian packages of the client (velmora) and the game server (velmora-server),
# made by CPack from the install rules of the components `client` and `server`:
#
#   cmake --build <build-dir> --target package      (or: cpack --config <build-dir>/CPackConfig.cmake)
#
# scripts/package makes them from a release build of their own.
#
# Install rules without a component belong to neither package.

set(VELMORA_DEB_MAINTAINER "Velmora developers <packages@velmora.game>")
set(VELMORA_DEB_RELEASE 1)
set(VELMORA_DEB_VERSION "${PROJECT_VERSION}-${VELMORA_DEB_RELEASE}")

# Debian's systemd (bookworm) looks for package units in /lib/systemd/system.
set(VELMORA_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE STRING
    "Where the velmora-server package puts its systemd unit")

set(_velmora_debian_dir "${PROJECT_SOURCE_DIR}/packaging/debian")
set(_velmora_package_out "${PROJECT_BINARY_DIR}/packaging")

find_program(VELMORA_GZIP gzip REQUIRED)

# Installs <source> gzip-compressed as <destination>/<name of source>.gz, the way
# Debian wants manual pages and changelogs: best compression and no timestamp
# or name in the header, so that the same input always gives the same bytes.
function(velmora_install_gzipped source destination component)
    get_filename_component(name "${source}" NAME)
    cmake_parse_arguments(ARG "" "RENAME" "" ${ARGN})
    if(ARG_RENAME)
        set(name "${ARG_RENAME}")
    endif()
    set(out "${_velmora_package_out}/${component}/${name}.gz")
    add_custom_command(
        OUTPUT "${out}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${_velmora_package_out}/${component}"
        COMMAND "${VELMORA_GZIP}" -9nc "${source}" > "${out}"
        DEPENDS "${source}"
        VERBATIM)
    string(MAKE_C_IDENTIFIER "velmora_gz_${component}_${name}" target)
    add_custom_target(${target} ALL DEPENDS "${out}")
    install(FILES "${out}" DESTINATION "${destination}" COMPONENT ${component})
endfunction()

# A licence text in the body form of a Debian copyright file: from the first
# line holding <first-line> on, each line indented by one space, empty lines
# as " .".
function(velmora_debian_licence_body out file first_line)
    file(READ "${file}" text)
    string(REPLACE "\r" "" text "${text}")
    string(FIND "${text}" "${first_line}" start)
    if(start LESS 0)
        message(FATAL_ERROR "${file} has no line with \"${first_line}\"")
    endif()
    string(SUBSTRING "${text}" ${start} -1 text)
    string(STRIP "${text}" text)
    string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    # Twice: a run of empty lines shares its line ends between neighbours.
    string(REPLACE "\n \n" "\n .\n" text "${text}")
    string(REPLACE "\n \n" "\n .\n" text "${text}")
    set(${out} " ${text}" PARENT_SCOPE)
endfunction()

# The packages' changelog is kept by hand; it has to name the version being built.
file(STRINGS "${_velmora_debian_dir}/changelog" _velmora_changelog_head LIMIT_COUNT 1)
if(NOT _velmora_changelog_head MATCHES "^velmora \\(${VELMORA_DEB_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog starts with \"${_velmora_changelog_head}\"; "
                        "add an entry for version ${VELMORA_DEB_VERSION}")
endif()

velmora_debian_licence_body(VELMORA_LICENSE_EXPAT "${PROJECT_SOURCE_DIR}/LICENSE" "Permission is hereby granted")
velmora_debian_licence_body(VELMORA_LICENSE_OFL "${PROJECT_SOURCE_DIR}/resources/fonts/LICENSE-rajdhani.txt"
                            "SIL OPEN FONT LICENSE Version 1.1")

# copyright and changelog.Debian.gz of each package, under /usr/share/doc/<package>.
foreach(component_package IN ITEMS "client:velmora" "server:velmora-server")
    string(REPLACE ":" ";" pair "${component_package}")
    list(GET pair 0 component)
    list(GET pair 1 package)
    configure_file("${_velmora_debian_dir}/${package}.copyright.in"
                   "${_velmora_package_out}/${component}/copyright" @ONLY)
    install(FILES "${_velmora_package_out}/${component}/copyright"
            DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}" COMPONENT ${component})
    velmora_install_gzipped("${_velmora_debian_dir}/changelog" "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}"
                            ${component} RENAME changelog.Debian)
endforeach()

# CPack settings.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "${VELMORA_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Each package has its own summary (the first line of its description).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Independent of the umask of whoever builds the packages.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELMORA_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORA_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The client. dpkg-shlibdeps finds the libraries it links, not what Qt loads
# at run time: the window system plugins, the QML modules its views import,
# and the colour emoji font that notices and labels draw with.
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME velmora)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION games)
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, \
qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qtquick-window, \
qml6-module-qtqml-workerscript, qml6-module-qt5compat-graphicaleffects, fonts-noto-color-emoji")
# Without a Secret Service the client keeps the sign-in token for one run only.
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "gnome-keyring | kwalletmanager, velmora-server")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "shared-world space economy game
Velmora is a space economy game played in a star system shared with other
players: found a company, build bases and production on the planets, move
goods with drones and trade them on the market.

It plays against a Velmora game server, such as the one in the
velmora-server package.")

# The server, run by systemd as its own system user. The SQLite driver of
# Qt SQL is a plugin, so dpkg-shlibdeps cannot see it either.
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME velmora-server)
# A network daemon with its binary in /usr/bin: "games" would want it in /usr/games.
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${_velmora_debian_dir}/velmora-server/conffiles"
    "${_velmora_debian_dir}/velmora-server/postinst"
    "${_velmora_debian_dir}/velmora-server/prerm"
    "${_velmora_debian_dir}/velmora-server/postrm")
set(CPACK_COMPONENT_SERVER_DESCRIPTION
    "game server of the Velmora space economy game
velmora-server keeps one shared Velmora world in an SQLite database and
serves it to the game's clients: a REST interface and a realtime channel
(Socket.IO over WebSocket) on one port.

The package runs it as a systemd service under a system user of its own,
with the world in /var/lib/velmora-server and its settings in
/etc/velmora-server/velmora-server.conf.")

include(CPack)
