# Qarn finds its data relative to the executable, so these folders are siblings of bin/.
install(DIRECTORY DESTINATION bin)
install(DIRECTORY DESTINATION config)

install(DIRECTORY DESTINATION schemas)

install(DIRECTORY DESTINATION doc)

install(DIRECTORY DESTINATION scripts)
