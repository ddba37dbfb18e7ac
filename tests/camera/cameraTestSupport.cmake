# The camera library's test support: the stand-ins loaded from the files the
# library loads (kvcLL.dll, Sti.dll, kvcCStUI.dll, PortChooser.tvl), and the event suite.
add_library(kvCameraTestSupport STATIC camera/cameraTestSupport.cpp camera/stillImageStandIn.cpp)
target_include_directories(kvCameraTestSupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/camera
  ${PROJECT_SOURCE_DIR}/outside/kvcLL ${PROJECT_SOURCE_DIR}/outside/sti
  ${PROJECT_SOURCE_DIR}/outside/kvcCStUI ${PROJECT_SOURCE_DIR}/outside/portChooser
  ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(kvCameraTestSupport PUBLIC kvclContract kvTestSupport GTest::gtest
  ${CMAKE_DL_LIBS})
target_compile_definitions(kvCameraTestSupport PUBLIC KV_SERIAL_STANDIN="$<TARGET_FILE:kvcLL>"
  KV_SERIAL_STANDIN_DIR="$<TARGET_FILE_DIR:kvcLL>" KV_STI_STANDIN="$<TARGET_FILE:Sti>"
  KV_SETTINGS_WINDOW_STANDIN="$<TARGET_FILE:kvcCStUI>"
  KV_PORT_CHOOSER_STANDIN="$<TARGET_FILE:PortChooser>")
add_dependencies(kvCameraTestSupport kvcLL Sti kvcCStUI PortChooser)

# Camera events and threads: the listener in both layouts, the settings
# window and the serial relay, the still-image connection that starts and
# stops the listener, and calls from several threads.
kv_test_suite(cameraEventTests camera/eventListenerTest.cpp camera/settingsWindowTest.cpp
  camera/stillImageConnectionTest.cpp camera/connectionThreadsTest.cpp)
target_link_libraries(cameraEventTests PRIVATE Kvcl2STIObjects kvCameraTestSupport)
