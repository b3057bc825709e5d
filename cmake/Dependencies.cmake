find_package(Qt5 5.15 REQUIRED COMPONENTS Core)
find_package(SQLite3 REQUIRED)
find_package(Threads REQUIRED)

# Qarn binds libcrypto at run time and uses only its headers; the simulated processor links it.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

find_package(PkgConfig REQUIRED)
pkg_check_modules(jsoncpp REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(minizip REQUIRED IMPORTED_TARGET minizip zlib)

# mbed TLS 2 brings neither a CMake package nor a pkg-config file.
find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
find_library(MBEDX509_LIBRARY mbedx509 REQUIRED)
add_library(MbedTLS INTERFACE)
target_link_libraries(MbedTLS INTERFACE ${MBEDX509_LIBRARY} ${MBEDCRYPTO_LIBRARY})
