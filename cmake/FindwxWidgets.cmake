# CMake's own wxWidgets lookup, asked once per set of components in a configure.
# Each lookup runs wx-config several times (seconds each on a busy machine) and
# the folders ask for the same components again; the first answer is reused.
set(_tarvix_wx_vars FOUND INCLUDE_DIRS LIBRARIES LIBRARY_DIRS DEFINITIONS DEFINITIONS_DEBUG CXX_FLAGS
  USE_FILE VERSION_STRING VERSION_MAJOR VERSION_MINOR VERSION_PATCH)
string(JOIN "_" _tarvix_wx_key wx ${wxWidgets_FIND_COMPONENTS})
get_property(_tarvix_wx_known GLOBAL PROPERTY TARVIX_${_tarvix_wx_key}_FOUND SET)
if(_tarvix_wx_known)
  foreach(_v IN LISTS _tarvix_wx_vars)
    get_property(wxWidgets_${_v} GLOBAL PROPERTY TARVIX_${_tarvix_wx_key}_${_v})
  endforeach()
  include(FindPackageHandleStandardArgs)
  find_package_handle_standard_args(wxWidgets
    REQUIRED_VARS wxWidgets_LIBRARIES wxWidgets_INCLUDE_DIRS
    VERSION_VAR wxWidgets_VERSION_STRING)
else()
  include(${CMAKE_ROOT}/Modules/FindwxWidgets.cmake)
  foreach(_v IN LISTS _tarvix_wx_vars)
    set_property(GLOBAL PROPERTY TARVIX_${_tarvix_wx_key}_${_v} "${wxWidgets_${_v}}")
  endforeach()
endif()
unset(_tarvix_wx_known)
unset(_tarvix_wx_key)
unset(_tarvix_wx_vars)
