# End-to-end run of the program under Xvfb, driven with xdotool as a person
# would use it (e2e_app.py). Skipped (status 77) when Xvfb, xdotool or
# ImageMagick are missing. Screenshots land in e2e-shots of the build tree.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET vesk AND Python3_Interpreter_FOUND)
    add_test(NAME e2e_app
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_app.py
            --vesk $<TARGET_FILE:vesk> --shots ${CMAKE_CURRENT_BINARY_DIR}/e2e-shots)
    set_tests_properties(e2e_app PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL TRUE LABELS e2e)
endif()
