# What a user installs: the program, its manual page and shell completions
# (generated from the catalog at build time), the README and licence; the
# release packages (CPack: .tar.gz, and .deb on Linux); the MCP bundle.
include(GNUInstallDirs)

# Writes the manual page and the bundle manifest's lists; never installed.
add_executable(velk-generate src/app/generate.cpp)
target_link_libraries(velk-generate PRIVATE velk_mcp_server velk_cli)

# The page's date: today, or SOURCE_DATE_EPOCH's day for a reproducible build.
string(TIMESTAMP VELK_BUILD_DATE "%Y-%m-%d" UTC)
set(VELK_SHARE_DIR ${CMAKE_BINARY_DIR}/share)
set(VELK_MAN_PAGE ${VELK_SHARE_DIR}/man/man1/velk-mcp.1)
add_custom_command(
  OUTPUT ${VELK_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELK_SHARE_DIR}/man/man1
  COMMAND velk-generate man ${VELK_BUILD_DATE} ${VELK_MAN_PAGE}
  DEPENDS velk-generate
  COMMENT "Writing the manual page"
  VERBATIM)

# Each shell's script under the name and in the folder that shell's own
# completion loader looks in.
set(VELK_COMPLETION_FILES
  bash bash-completion/completions/velk-mcp
  zsh zsh/site-functions/_velk-mcp
  fish fish/vendor_completions.d/velk-mcp.fish)
set(VELK_COMPLETION_OUTPUTS "")
while(VELK_COMPLETION_FILES)
  list(POP_FRONT VELK_COMPLETION_FILES shell path)
  set(out ${VELK_SHARE_DIR}/${path})
  get_filename_component(dir ${path} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELK_SHARE_DIR}/${dir}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} "-DCOMMAND=$<TARGET_FILE:velk-mcp>;completion;${shell}"
            -P ${CMAKE_SOURCE_DIR}/packaging/cmake/output-to-file.cmake
    DEPENDS velk-mcp ${CMAKE_SOURCE_DIR}/packaging/cmake/output-to-file.cmake
    COMMENT "Writing the ${shell} completion script"
    VERBATIM)
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/${dir})
  list(APPEND VELK_COMPLETION_OUTPUTS ${out})
endwhile()
add_custom_target(velk-share ALL DEPENDS ${VELK_MAN_PAGE} ${VELK_COMPLETION_OUTPUTS})

install(TARGETS velk-mcp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VELK_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velk-mcp)

# The machine a package is for, in file names: "universal" for a macOS
# build of more than one architecture.
list(LENGTH CMAKE_OSX_ARCHITECTURES VELK_OSX_ARCH_COUNT)
if(VELK_OSX_ARCH_COUNT GREATER 1)
  set(VELK_PACKAGE_ARCH universal)
elseif(VELK_OSX_ARCH_COUNT EQUAL 1)
  set(VELK_PACKAGE_ARCH ${CMAKE_OSX_ARCHITECTURES})
else()
  set(VELK_PACKAGE_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

# Release packages: cmake --build build --target package (or cpack in build/).
set(CPACK_PACKAGE_NAME velk-mcp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the velk-mcp authors")
set(CPACK_PACKAGE_CONTACT "the velk-mcp authors <velk-mcp@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Answers questions about recorded computer use: an MCP server and a command line")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
string(TOLOWER ${CMAKE_SYSTEM_NAME} VELK_SYSTEM)
set(CPACK_PACKAGE_FILE_NAME velk-mcp-${PROJECT_VERSION}-${VELK_SYSTEM}-${VELK_PACKAGE_ARCH})
set(CPACK_GENERATOR TGZ)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\nReads the velk tracker's SQLite databases read-only and answers questions about them\nthrough forty tools, for an AI assistant over the Model Context Protocol (stdio)\nor on the command line as tables, JSON or CSV.")
  # Depends: from the libraries the binary links (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

# The MCP bundle for desktop hosts: cmake --build build --target mcpb.
if(APPLE)
  set(VELK_MCPB_PLATFORM darwin)
elseif(WIN32)
  set(VELK_MCPB_PLATFORM win32)
else()
  set(VELK_MCPB_PLATFORM linux)
endif()
set(VELK_MCPB_DIR ${CMAKE_SOURCE_DIR}/packaging/mcpb)
set(VELK_MCPB_STAGE ${CMAKE_BINARY_DIR}/mcpb/stage)
set(VELK_MCPB_FILE ${CMAKE_BINARY_DIR}/velk-mcp-${PROJECT_VERSION}-${VELK_MCPB_PLATFORM}-${VELK_PACKAGE_ARCH}.mcpb)
configure_file(${VELK_MCPB_DIR}/manifest.json.in ${CMAKE_BINARY_DIR}/mcpb/manifest.template.json @ONLY)
set(VELK_MCPB_CLI ${VELK_MCPB_DIR}/node_modules/@anthropic-ai/mcpb/dist/cli/cli.js)
set(VELK_STRIP_COMMAND "")
if(CMAKE_STRIP)
  set(VELK_STRIP_COMMAND COMMAND ${CMAKE_STRIP} ${VELK_MCPB_STAGE}/server/velk-mcp)
endif()
add_custom_command(
  OUTPUT ${VELK_MCPB_FILE}
  COMMAND ${VELK_NODE} ${CMAKE_SOURCE_DIR}/scripts/npm-install.mjs ${VELK_MCPB_DIR}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VELK_MCPB_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELK_MCPB_STAGE}/server
  COMMAND velk-generate manifest ${CMAKE_BINARY_DIR}/mcpb/manifest.template.json ${VELK_MCPB_STAGE}/manifest.json
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velk-mcp> ${VELK_MCPB_STAGE}/server/velk-mcp
  ${VELK_STRIP_COMMAND}
  COMMAND ${CMAKE_COMMAND} -E copy ${VELK_MCPB_DIR}/icon.png ${CMAKE_SOURCE_DIR}/LICENSE ${VELK_MCPB_STAGE}
  COMMAND ${VELK_NODE} ${VELK_MCPB_CLI} pack ${VELK_MCPB_STAGE} ${VELK_MCPB_FILE}
  DEPENDS velk-mcp velk-generate ${CMAKE_BINARY_DIR}/mcpb/manifest.template.json ${VELK_MCPB_DIR}/icon.png
          ${VELK_MCPB_DIR}/package-lock.json ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Packing the MCP bundle"
  VERBATIM)
add_custom_target(mcpb DEPENDS ${VELK_MCPB_FILE})
