# The drivers' dialogs on real widgets: both drivers loaded as the runtime loads them, the kit's
# selection routines called directly.
if(TARGET nxkit AND TARGET nxvrx AND TARGET nxasc)
  add_executable(nxrunui_driver_dialogs_tests
    ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/driver_dialogs_test.cpp)
  target_include_directories(nxrunui_driver_dialogs_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
  target_link_libraries(nxrunui_driver_dialogs_tests PRIVATE nxrunui nxkit nxrun Boost::context GTest::gtest)
  # The loader finds the driver libraries next to the test program.
  add_dependencies(nxrunui_driver_dialogs_tests nxvrx nxasc)
  gtest_discover_tests(nxrunui_driver_dialogs_tests
    TEST_PREFIX "ui.driver_dialogs."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
endif()
