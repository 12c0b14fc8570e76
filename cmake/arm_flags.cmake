# Flags for freestanding, position-independent A32 code that runs on ARMv5TE and later
# with the MMU off (no unaligned accesses).
set(KORVA_ARM_COMMON_FLAGS
  -marm -march=armv5te -mfloat-abi=soft -mno-unaligned-access
  -O2 -ffreestanding -fno-stack-protector -fpie -fno-plt
  -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections
  -fvisibility=hidden -Wall -Wextra)
set(KORVA_ARM_CXX_FLAGS
  -std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit)

# Project-wide ARM compile settings; every ARM target of the project uses them.
function(korva_arm_target target)
  target_compile_options(${target} PRIVATE ${KORVA_ARM_COMMON_FLAGS}
    $<$<COMPILE_LANGUAGE:CXX>:${KORVA_ARM_CXX_FLAGS}>)
  target_compile_definitions(${target} PRIVATE KORVA_ARM=1)
  target_include_directories(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/include
    ${CMAKE_SOURCE_DIR}
    ${CMAKE_SOURCE_DIR}/boot/libc/include
    ${KORVA_ARMEL_ROOT}/usr/include)
endfunction()
