# The page (web/): the engine built with emscripten into one offline HTML file,
# ${CMAKE_BINARY_DIR}/web/hexquill.html, shipped in the package as /usr/share/hexquill/hexquill.html.
# Its own project, configured with emcmake by web/build-page; this target runs it.
find_program(HQ_EMCMAKE emcmake)
if(HQ_EMCMAKE AND HQ_SANITIZE STREQUAL "" AND NOT HQ_FUZZ)
  set(HQ_PAGE_DEFAULT ON)
else()
  set(HQ_PAGE_DEFAULT OFF)
endif()
option(HQ_WITH_PAGE "Build the page with emscripten (web/, build/web/hexquill.html)" ${HQ_PAGE_DEFAULT})
set(HQ_PAGE_FILE ${CMAKE_BINARY_DIR}/web/hexquill.html)
if(HQ_WITH_PAGE)
  if(NOT HQ_EMCMAKE)
    message(FATAL_ERROR "HQ_WITH_PAGE needs emscripten (scripts/deps installs it)")
  endif()
  # Always run: the page's own build knows what changed.
  add_custom_target(hexquill_page ALL
    COMMAND ${PROJECT_SOURCE_DIR}/web/build-page ${CMAKE_BINARY_DIR}
    BYPRODUCTS ${HQ_PAGE_FILE}
    COMMENT "Building the page (web/) with emscripten"
    USES_TERMINAL VERBATIM)
  include(GNUInstallDirs)
  install(FILES ${HQ_PAGE_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/hexquill)
endif()
