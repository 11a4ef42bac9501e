# The Cortex-M4F images (included by the top-level CMakeLists when cross compiling).
enable_testing()

set(ZK_ARM_EXE_FLAGS -nostartfiles)
# The portable code as an archive: each image takes only the objects it refers to, so
# board-only bindings stay out of the images that lack what they call.
add_library(zkportable_lib STATIC $<TARGET_OBJECTS:zkportable>)
zk_firmware_target(zkportable_lib)
if(EXISTS ${CMAKE_SOURCE_DIR}/lib/fat/CMakeLists.txt)
  add_subdirectory(${CMAKE_SOURCE_DIR}/lib/fat ${CMAKE_BINARY_DIR}/lib/fat)
endif()

# The interpreter on QEMU's mps2-an386 (console and files through semihosting).
file(GLOB ZK_QEMU_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ports/qemu/*.cpp)
add_executable(zarnik-qemu.elf ${ZK_QEMU_SOURCES} ${CMAKE_SOURCE_DIR}/py/moduletable.cpp)
target_link_libraries(zarnik-qemu.elf PRIVATE zkportable_lib)
zk_firmware_target(zarnik-qemu.elf)
target_compile_definitions(zarnik-qemu.elf PRIVATE ZARNIK_PORT_QEMU=1)
target_link_options(zarnik-qemu.elf PRIVATE ${ZK_ARM_EXE_FLAGS}
  -T${CMAKE_SOURCE_DIR}/ports/qemu/mps2_an386.ld -Wl,-Map=zarnik-qemu.map)
set_target_properties(zarnik-qemu.elf PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/ports/qemu/mps2_an386.ld)

# The Python tests on the emulated board: one ctest per tests/py folder, label "qemu".
find_program(ZK_QEMU_ARM qemu-system-arm)
if(ZK_QEMU_ARM)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/zarnik-qemu CONTENT
"#!/bin/sh
exec python3 ${CMAKE_SOURCE_DIR}/tests/qemu/zarnik_qemu.py $<TARGET_FILE:zarnik-qemu.elf> \"$@\"
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(GLOB ZK_PY_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/py/*)
  foreach(dir ${ZK_PY_DIRS})
    if(IS_DIRECTORY ${dir})
      get_filename_component(name ${dir} NAME)
      add_test(NAME qemu_py_${name}
        COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/run_tests.py --zarnik ${CMAKE_BINARY_DIR}/zarnik-qemu
          --skip-list ${CMAKE_SOURCE_DIR}/tests/qemu/not_on_qemu.txt ${dir})
      set_tests_properties(qemu_py_${name} PROPERTIES LABELS qemu)
    endif()
  endforeach()
  # The array module against numpy, run on the board's float code.
  add_test(NAME qemu_ulab_vs_numpy
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/ulab/compare.py --zarnik ${CMAKE_BINARY_DIR}/zarnik-qemu)
  set_tests_properties(qemu_ulab_vs_numpy PROPERTIES LABELS qemu)
else()
  message(WARNING "qemu-system-arm not found: the emulated-board tests are left out")
endif()

# The MAX32690 image, tovrin-max32690.elf: the run cycle, the supervisor and ports/analog
# over the chip kit for the real registers (kit/hw). Its size is checked against the
# board's budget: 640 KiB of flash, 16 KiB of static RAM besides the port heap and stack.
set(ZK_HW_DIR ${CMAKE_SOURCE_DIR}/ports/analog/kit/hw)
file(GLOB_RECURSE ZK_HW_SOURCES CONFIGURE_DEPENDS ${ZK_HW_DIR}/*.cpp)
file(GLOB_RECURSE ZK_BOARD_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/supervisor/*.cpp
  ${CMAKE_SOURCE_DIR}/ports/analog/*.cpp)
list(FILTER ZK_BOARD_SOURCES EXCLUDE REGEX "/ports/analog/kit/(hw|sim)/")
# Port files written over the chip model itself (the debug UART's byte rings) have their
# counterpart for the real chip in kit/hw.
foreach(src ${ZK_BOARD_SOURCES})
  file(STRINGS ${src} hit REGEX "^#include \"sim/chip/")
  if(hit)
    list(REMOVE_ITEM ZK_BOARD_SOURCES ${src})
  endif()
endforeach()

set(target tovrin-max32690.elf)
add_executable(${target} ${ZK_HW_SOURCES} ${CMAKE_SOURCE_DIR}/main.cpp ${ZK_BOARD_SOURCES}
  ${CMAKE_SOURCE_DIR}/py/moduletable.cpp)
target_link_libraries(${target} PRIVATE zkportable_lib)
zk_firmware_target(${target})
target_compile_definitions(${target} PRIVATE ZARNIK_PORT_BOARD=1)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/ports/analog/kit/include)
if(TARGET zkfat)
  target_link_libraries(${target} PRIVATE zkfat)
endif()
target_link_options(${target} PRIVATE ${ZK_ARM_EXE_FLAGS} -T${ZK_HW_DIR}/max32690.ld -Wl,-Map=${target}.map)
set_target_properties(${target} PROPERTIES LINK_DEPENDS ${ZK_HW_DIR}/max32690.ld)
add_custom_command(TARGET ${target} POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/tovrin-max32690.bin
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/arm_size.py $<TARGET_FILE:${target}>
  VERBATIM)
add_test(NAME max32690_size COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/arm_size.py
  $<TARGET_FILE:${target}> --flash-budget 655360 --ram-budget 16384)
