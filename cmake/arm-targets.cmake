# The Cortex-M4F images (included by the top-level CMakeLists when cross compiling).

# Prints flash, static RAM and the biggest symbols of an image after it links.
function(zk_arm_size_report target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/arm_size.py $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

set(ZK_ARM_EXE_FLAGS -nostartfiles)

# The interpreter on QEMU's mps2-an386 (console and files through semihosting).
file(GLOB ZK_QEMU_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ports/qemu/*.cpp)
add_executable(zarnik-qemu.elf $<TARGET_OBJECTS:zkportable> ${ZK_QEMU_SOURCES}
  ${CMAKE_SOURCE_DIR}/py/moduletable.cpp)
zk_firmware_target(zarnik-qemu.elf)
target_compile_definitions(zarnik-qemu.elf PRIVATE ZARNIK_PORT_QEMU=1)
target_link_options(zarnik-qemu.elf PRIVATE ${ZK_ARM_EXE_FLAGS}
  -T${CMAKE_SOURCE_DIR}/ports/qemu/mps2_an386.ld -Wl,-Map=zarnik-qemu.map)
set_target_properties(zarnik-qemu.elf PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/ports/qemu/mps2_an386.ld)

# The Python tests on the emulated board: one ctest per tests/py folder, label "qemu".
find_program(ZK_QEMU_ARM qemu-system-arm)
if(ZK_QEMU_ARM)
  enable_testing()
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
else()
  message(WARNING "qemu-system-arm not found: the emulated-board tests are left out")
endif()
