# Finds the dtl diff library, a header-only library (Debian: libdtl-dev), as a package, so
# that CMAKE_DISABLE_FIND_PACKAGE_dtl hides it like any other.
#
#   dtl_FOUND, dtl_INCLUDE_DIR, and the imported target dtl::dtl.
find_path(dtl_INCLUDE_DIR dtl/dtl.hpp)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(dtl REQUIRED_VARS dtl_INCLUDE_DIR)
if(dtl_FOUND AND NOT TARGET dtl::dtl)
    add_library(dtl::dtl INTERFACE IMPORTED)
    set_target_properties(dtl::dtl PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${dtl_INCLUDE_DIR}")
endif()
mark_as_advanced(dtl_INCLUDE_DIR)
