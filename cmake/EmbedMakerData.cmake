# cmake -DRCC=<rcc> -DFOLDER=<folder or nothing> -DOUTPUT=<file> -P EmbedMakerData.cmake
#
# Runs at build time, because the names of throw-away keys are not known before they are made.
set(files "")
if(FOLDER)
    # By name, so that a private key lying in the same folder stays out of the executable.
    set(patterns brelo_key.pem brelo_legacy_key.pem public_keys.tar.gz *.sha512 *.pub *.txt)
    list(TRANSFORM patterns PREPEND "${FOLDER}/")
    file(GLOB files LIST_DIRECTORIES false ${patterns})
endif()

if(NOT files)
    file(WRITE ${OUTPUT} "int qInitResources_makerdata() { return 1; }\n")
    return()
endif()

set(entries "")
foreach(path IN LISTS files)
    cmake_path(GET path FILENAME name)
    string(REPLACE "&" "&amp;" path "${path}")
    string(APPEND entries "<file alias=\"${name}\">${path}</file>\n")
endforeach()
file(WRITE ${OUTPUT}.qrc "<RCC><qresource prefix=\"/\">\n${entries}</qresource></RCC>\n")
execute_process(COMMAND ${RCC} --name makerdata --output ${OUTPUT} ${OUTPUT}.qrc COMMAND_ERROR_IS_FATAL ANY)
