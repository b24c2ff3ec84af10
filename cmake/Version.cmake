# The one version number: project() sets it, this header hands it to the programs
# (#include "hexquill/Version.h"), and the package and its metadata read PROJECT_VERSION.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/hexquill/Version.h @ONLY)
add_library(hq_version INTERFACE)
target_include_directories(hq_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
