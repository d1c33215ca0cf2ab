# ctest testdata.complete: the unpacked test data holds every set in full.
set(expected
    "nes/nestest/nestest.nes" 1 "nes/nestest/nestest.log" 1
    "sm83/v2/*.json" 240 "sm83/v2/README.md" 1
    "huc6280/v1/*.json.bin" 251)
list(LENGTH expected count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET expected ${i} pattern)
    list(GET expected ${j} wanted)
    file(GLOB found "${VESK_TESTDATA_DIR}/${pattern}")
    list(LENGTH found have)
    if(NOT have EQUAL wanted)
        message(FATAL_ERROR "test data ${VESK_TESTDATA_DIR}/${pattern}: ${have} files, ${wanted} expected")
    endif()
endforeach()
foreach(note LICENSE README.md)
    foreach(set sm83 huc6280)
        if(NOT EXISTS "${VESK_TESTDATA_DIR}/${set}/${note}")
            message(FATAL_ERROR "test data: ${set}/${note} is missing")
        endif()
    endforeach()
endforeach()
