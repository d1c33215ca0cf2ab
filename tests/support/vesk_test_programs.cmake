# vesk_assemble_test_programs(<test target> ROMS <custom target> EXTENSION <ext>
#     LAYOUT <default .cfg> DEFINE <macro> MACHINE <name> [CPU <cc65 cpu>]
#     [EACH_NEEDS_ALL] [ASM_DIR <folder>] [ROM_DIR <folder>])
#
# Assembles every asm/*.s of the calling folder with cc65 into an image
# <build>/roms/<name>.<ext>, linked with asm/<name>.cfg when there is one,
# else with asm/<LAYOUT>. A program is rebuilt when its source, its layout or
# any asm/*.inc changes; with EACH_NEEDS_ALL also when any asm/*.s changes
# (for programs that include one another). ASM_DIR and ROM_DIR take the
# programs from another folder than the caller's asm/ and put the images
# elsewhere than <build>/roms. The custom target <ROMS> builds
# them all, the test target depends on it and finds the folder through the
# macro <DEFINE> (a target that is not compiled gives no DEFINE). Without cc65, or without programs, nothing is defined and
# the tests skip.
function(vesk_assemble_test_programs target)
    cmake_parse_arguments(ARG "EACH_NEEDS_ALL" "ROMS;EXTENSION;LAYOUT;DEFINE;MACHINE;CPU;ASM_DIR;ROM_DIR" "" ${ARGN})
    find_program(VESK_CA65 ca65)
    find_program(VESK_LD65 ld65)
    set(asm_dir ${CMAKE_CURRENT_SOURCE_DIR}/asm)
    if(ARG_ASM_DIR)
        set(asm_dir ${ARG_ASM_DIR})
    endif()
    file(GLOB asm_sources CONFIGURE_DEPENDS ${asm_dir}/*.s)
    if(NOT (VESK_CA65 AND VESK_LD65 AND asm_sources))
        return()
    endif()
    file(GLOB asm_includes CONFIGURE_DEPENDS ${asm_dir}/*.inc)
    set(cpu_option "")
    if(ARG_CPU)
        set(cpu_option --cpu ${ARG_CPU})
    endif()
    set(rom_dir ${CMAKE_CURRENT_BINARY_DIR}/roms)
    if(ARG_ROM_DIR)
        set(rom_dir ${ARG_ROM_DIR})
    endif()
    file(MAKE_DIRECTORY ${rom_dir})
    set(roms "")
    foreach(source ${asm_sources})
        get_filename_component(name ${source} NAME_WE)
        set(config ${asm_dir}/${name}.cfg)
        if(NOT EXISTS ${config})
            set(config ${asm_dir}/${ARG_LAYOUT})
        endif()
        if(ARG_EACH_NEEDS_ALL)
            set(sources ${asm_sources})
        else()
            set(sources ${source})
        endif()
        set(image ${rom_dir}/${name}.${ARG_EXTENSION})
        add_custom_command(
            OUTPUT ${image}
            COMMAND ${VESK_CA65} ${cpu_option} -I ${asm_dir} -o ${rom_dir}/${name}.o ${source}
            COMMAND ${VESK_LD65} -C ${config} -o ${image} ${rom_dir}/${name}.o
            DEPENDS ${sources} ${config} ${asm_includes}
            COMMENT "Assembling ${ARG_MACHINE} test program ${name}.${ARG_EXTENSION}"
            VERBATIM)
        list(APPEND roms ${image})
    endforeach()
    add_custom_target(${ARG_ROMS} DEPENDS ${roms})
    add_dependencies(${target} ${ARG_ROMS})
    if(ARG_DEFINE)
        target_compile_definitions(${target} PRIVATE "${ARG_DEFINE}=\"${rom_dir}\"")
    endif()
endfunction()
