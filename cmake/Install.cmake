# Qarn finds its data relative to the executable, so these folders are siblings of bin/.
install(TARGETS qarn DESTINATION bin)
install(PROGRAMS packaging/gatherlogs.sh DESTINATION bin)
install(DIRECTORY DESTINATION config)

install(DIRECTORY schemas/ DESTINATION schemas)

install(FILES doc/OnDemandHelp.txt doc/administrators-guide.md DESTINATION doc)

install(PROGRAMS packaging/qarnd DESTINATION scripts)
install(FILES packaging/qarn.service DESTINATION scripts)

# Without the key file no signer is trusted. One that exists holds the administrator's keys, and stays.
install(CODE [[
    set(key_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/.GPGimportkeys")
    if(NOT EXISTS "${key_file}")
        file(TOUCH "${key_file}")
        file(CHMOD "${key_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
]])
