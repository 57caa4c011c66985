# Sanitizer builds, each in a build folder of its own (test.sh --sanitize):
#   -DTARVIX_SANITIZE=address  AddressSanitizer with UndefinedBehaviorSanitizer
#   -DTARVIX_SANITIZE=thread   ThreadSanitizer
#   -DTARVIX_SANITIZE=fuzzer   libFuzzer targets with ASan and UBSan (clang; fuzz/run.sh)
# The compiler drops its default --as-needed when a sanitizer is on; it is given
# back, so the sanitizer builds link the same libraries as the plain build.
# The sanitizer builds keep line tables only (-g1): a report's stack
# still names every file and line, and the build takes far less time than with
# full debug information. The address and fuzzer builds also compile at -O1
# (what their guides advise: nothing optimised out from under the checks); the
# thread build keeps -O2, its slow GL tests run close to their time limits.
set(TARVIX_SANITIZE "" CACHE STRING "address, thread, fuzzer or empty")
if(TARVIX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g1)
  add_link_options(-fsanitize=address,undefined -Wl,--as-needed)
elseif(TARVIX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1)
  add_link_options(-fsanitize=thread -Wl,--as-needed)
elseif(TARVIX_SANITIZE STREQUAL "fuzzer")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -O1 -g1)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT TARVIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TARVIX_SANITIZE: unknown value ${TARVIX_SANITIZE}")
endif()
