# qarn_add_layer(<target> FOLDERS <folder>... [USES <target>...] [PRIVATE <target>...])
#
# A static library of the sources in FOLDERS. A layer sees the headers of its own folders and of
# what it USES, and no others, so a call in the wrong direction does not build.
function(qarn_add_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "FOLDERS;USES;PRIVATE")
    add_library(${target} STATIC)
    foreach(folder IN LISTS layer_FOLDERS)
        file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
        list(FILTER sources EXCLUDE REGEX "/app/zqvtools\\.cpp$") # main() belongs to the executable
        target_sources(${target} PRIVATE ${sources})
        target_include_directories(${target} PUBLIC ${folder})
    endforeach()
    target_link_libraries(${target} PUBLIC ${layer_USES} PRIVATE ${layer_PRIVATE})
endfunction()
