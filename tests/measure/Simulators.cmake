# The instrument and camera simulators as static libraries, for the measure
# tests and for the measure benchmark, which a build without tests still makes.
include_guard(GLOBAL)

add_library(orv_eyeone_sim STATIC ${PROJECT_SOURCE_DIR}/tests/support/EyeOneSim.cpp)
target_include_directories(orv_eyeone_sim PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
target_link_libraries(orv_eyeone_sim PUBLIC orv_measure)
orv_target_options(orv_eyeone_sim)

# The scripted camera library.
add_library(orv_camera_sim STATIC ${PROJECT_SOURCE_DIR}/tests/support/CameraSim.cpp)
target_include_directories(orv_camera_sim PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
target_link_libraries(orv_camera_sim PUBLIC orv_measure)
orv_target_options(orv_camera_sim)
