# Instrumented builds, chosen at configure time; included before any target is defined so that
# every library and test of the build is compiled the same way.
#
#   -DQUENDRAL_SANITIZE=ON        AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer;
#                                 any report ends the process with an error.
#   -DQUENDRAL_BUILD_FUZZERS=ON   libFuzzer targets in fuzz/; needs clang (CMAKE_CXX_COMPILER=clang++).
#                                 The code under test gets fuzzer coverage plus ASan and UBSan.

option(QUENDRAL_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUENDRAL_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)

set(QUENDRAL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

if(QUENDRAL_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QUENDRAL_BUILD_FUZZERS needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # The fuzzer's own main() is linked into the fuzz targets only; libraries get its coverage hooks.
    add_compile_options(-fsanitize=fuzzer-no-link ${QUENDRAL_SANITIZER_FLAGS})
    add_link_options(${QUENDRAL_SANITIZER_FLAGS})
elseif(QUENDRAL_SANITIZE)
    add_compile_options(${QUENDRAL_SANITIZER_FLAGS})
    add_link_options(${QUENDRAL_SANITIZER_FLAGS})
endif()
