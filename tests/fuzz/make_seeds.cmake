# cmake -DMACHINE=<folder> -DTYPE=<MachineType> -DGENERATE=<vesk-fuzz-seeds kind or empty>
#       -DROMS=<images separated by |> -DSEEDS=<folder> -DHEADLESS=<vesk-headless>
#       -DSEED_TOOL=<vesk-fuzz-seeds> -P make_seeds.cmake
#
# The fuzz seeds of one machine, under SEEDS:
#   games-M/   the programs the state target runs (sorted by name; a state
#              seed's first byte is its program's place in that order)
#   image-M/   the programs again, as game image seeds
#   state-M/   a state of each program saved after 10 frames by the headless host
#   sound/M-*  the sound file of frames 3-8 of each program (the player plays
#              the Famicom, Game Boy and PC Engine's)
#   M.stamp    written last
foreach(folder games image state run)
    file(REMOVE_RECURSE ${SEEDS}/${folder}-${MACHINE})
    file(MAKE_DIRECTORY ${SEEDS}/${folder}-${MACHINE})
endforeach()
file(MAKE_DIRECTORY ${SEEDS}/sound)
file(GLOB old_sounds ${SEEDS}/sound/${MACHINE}-*)
if(old_sounds)
    file(REMOVE ${old_sounds})
endif()

if(GENERATE)
    execute_process(COMMAND ${SEED_TOOL} ${GENERATE} ${SEEDS}/games-${MACHINE} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${SEED_TOOL} ${GENERATE} failed")
    endif()
endif()
string(REPLACE "|" ";" roms "${ROMS}")
foreach(rom ${roms})
    file(COPY ${rom} DESTINATION ${SEEDS}/games-${MACHINE})
endforeach()

file(GLOB games ${SEEDS}/games-${MACHINE}/*)
list(SORT games)
set(index 0)
foreach(game ${games})
    get_filename_component(name ${game} NAME_WE)
    file(COPY ${game} DESTINATION ${SEEDS}/image-${MACHINE})
    set(base ${SEEDS}/run-${MACHINE}/${name})
    execute_process(
        COMMAND ${HEADLESS} --machine ${TYPE} --frames 12 --seed 1 --base ${base}
            --record 2:8:.snd --save-state 10:.sta ${game}
        OUTPUT_QUIET
        RESULT_VARIABLE failed
        ERROR_VARIABLE errors)
    if(failed OR NOT EXISTS ${base}.sta)
        message(FATAL_ERROR "vesk-headless could not save the state of ${game}: ${errors}")
    endif()
    execute_process(COMMAND ${SEED_TOOL} prefix ${index} ${base}.sta ${SEEDS}/state-${MACHINE}/${name}.sta
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${SEED_TOOL} prefix failed")
    endif()
    if(MACHINE MATCHES "^(famicom|gameboy|pcengine)$" AND EXISTS ${base}.snd)
        file(COPY_FILE ${base}.snd ${SEEDS}/sound/${MACHINE}-${name}.snd)
    endif()
    math(EXPR index "${index} + 1")
endforeach()
file(TOUCH ${SEEDS}/${MACHINE}.stamp)
