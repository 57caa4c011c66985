# What makes a clean build quicker without changing what is built.
#   TARVIX_LLD (default on when ld.lld is installed): link with lld; the default
#   linker spends most of a test program's link reading its debug information.
find_program(TARVIX_LLD_PROGRAM ld.lld)
if(TARVIX_LLD_PROGRAM)
  set(_tarvix_lld_default ON)
else()
  set(_tarvix_lld_default OFF)
endif()
option(TARVIX_LLD "Link with lld" ${_tarvix_lld_default})
if(TARVIX_LLD)
  add_link_options(-fuse-ld=lld)
endif()
