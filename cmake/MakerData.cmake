# Builds the maker's keys, digests and name tables into the executable; see doc/maker-data.md.
set(QARN_MAKER_DATA "" CACHE PATH "Folder with the maker's keys, digests and name tables")

if(QARN_BUILD_TESTS)
    include(sim/maker/Maker.cmake)
endif()

if(QARN_MAKER_DATA)
    if(NOT IS_DIRECTORY "${QARN_MAKER_DATA}")
        message(FATAL_ERROR "QARN_MAKER_DATA is not a folder: ${QARN_MAKER_DATA}")
    endif()
    set(maker_data "${QARN_MAKER_DATA}")
    file(GLOB maker_data_inputs CONFIGURE_DEPENDS "${maker_data}/*")
elseif(QARN_BUILD_TESTS)
    message(STATUS "Qarn will trust this build's throw-away keys: for the simulated server only")
    set(maker_data "${QARN_SIM_MAKER_DIR}/data")
    set(maker_data_inputs sim_maker "${QARN_SIM_MAKER_DIR}/stamp")
else()
    message(STATUS "QARN_MAKER_DATA is not set: Qarn will accept no update manager and no service pack")
    set(maker_data "")
    set(maker_data_inputs "")
endif()

# Changes with the list of files, so that a file taken away also leaves the executable.
file(CONFIGURE OUTPUT maker_data_inputs.txt CONTENT "${maker_data_inputs}")

add_custom_command(
    OUTPUT maker_data.cpp
    COMMAND ${CMAKE_COMMAND} -DRCC=$<TARGET_FILE:Qt5::rcc> "-DFOLDER=${maker_data}" -DOUTPUT=maker_data.cpp
            -P ${CMAKE_CURRENT_LIST_DIR}/EmbedMakerData.cmake
    DEPENDS ${maker_data_inputs} ${PROJECT_BINARY_DIR}/maker_data_inputs.txt
            ${CMAKE_CURRENT_LIST_DIR}/EmbedMakerData.cmake
    COMMENT "Embedding the maker's data"
    VERBATIM)
add_library(qarn_maker_data STATIC ${PROJECT_BINARY_DIR}/maker_data.cpp)
target_link_libraries(qarn_maker_data PRIVATE Qt5::Core)
target_link_libraries(qarn_host PRIVATE qarn_maker_data)
