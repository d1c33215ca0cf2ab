# End-to-end runs of the program under Xvfb, driven with xdotool as a person
# would use it: e2e_app.py without a window manager, e2e_window.py under
# openbox (window places, full screen, the start-failure alert). Skipped
# (status 77) when their tools are missing. Screenshots of e2e_app land in
# e2e-shots of the build tree.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET vesk AND Python3_Interpreter_FOUND)
    add_test(NAME e2e_app
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_app.py
            --vesk $<TARGET_FILE:vesk> --shots ${CMAKE_CURRENT_BINARY_DIR}/e2e-shots)
    set_tests_properties(e2e_app PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL TRUE LABELS e2e)
    add_test(NAME e2e_window
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_window.py --vesk $<TARGET_FILE:vesk>)
    set_tests_properties(e2e_window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900 RUN_SERIAL TRUE LABELS e2e
        ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
    # A damaged settings document: which file and why, an alert, the file untouched.
    add_test(NAME e2e_settings
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_settings.py --vesk $<TARGET_FILE:vesk>)
    set_tests_properties(e2e_settings PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e
        ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
endif()

# The session's end under Xvfb (e2e_session.py): a small X session manager
# (e2e_session_manager.cpp, libSM and libICE) sends the checkpoints and the
# log-out the way a desktop's does.
find_package(PkgConfig)
if(PkgConfig_FOUND)
    pkg_check_modules(VESK_SM IMPORTED_TARGET sm ice)
endif()
if(TARGET vesk AND Python3_Interpreter_FOUND AND VESK_SM_FOUND)
    add_executable(e2e_session_manager ${CMAKE_CURRENT_LIST_DIR}/e2e_session_manager.cpp)
    target_link_libraries(e2e_session_manager PRIVATE PkgConfig::VESK_SM vesk_warnings)
    add_test(NAME e2e_session_end
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_session.py
            --vesk $<TARGET_FILE:vesk> --manager $<TARGET_FILE:e2e_session_manager>)
    set_tests_properties(e2e_session_end PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e)
endif()
