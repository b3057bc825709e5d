# The simulated maker: throw-away keys, and the service-pack images that are signed with them.
set(QARN_SIM_MAKER_DIR ${PROJECT_BINARY_DIR}/maker)

find_program(PYTHON3_PROGRAM python3 REQUIRED)
file(GLOB maker_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.py ${CMAKE_CURRENT_LIST_DIR}/*.sh)

add_custom_command(
    OUTPUT ${QARN_SIM_MAKER_DIR}/stamp
    COMMAND ${PYTHON3_PROGRAM} -B ${CMAKE_CURRENT_LIST_DIR}/generate.py ${QARN_SIM_MAKER_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${QARN_SIM_MAKER_DIR}/stamp
    DEPENDS ${maker_sources}
    COMMENT "Making throw-away keys and the service-pack images"
    VERBATIM)
add_custom_target(sim_maker ALL DEPENDS ${QARN_SIM_MAKER_DIR}/stamp)
