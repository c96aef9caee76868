# Generates the C++ headers of vendor.xol.memory.pasrmanager@1.0 and @1.1
# with hidl-gen (-L c++-headers), and the table of released hashes that the
# host's getHashChain() answers, from interface/current.txt.
find_program(PASR_HIDL_GEN hidl-gen)
if(NOT PASR_HIDL_GEN)
  message(FATAL_ERROR "hidl-gen is missing: run scripts/deps.sh")
endif()

set(PASR_INTERFACE_DIR ${PROJECT_SOURCE_DIR}/interface)
set(PASR_HIDL_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/hidl-root)
set(PASR_GENERATED_HIDL_DIR ${CMAKE_BINARY_DIR}/generated/hidl)
set(package_dir ${PASR_GENERATED_HIDL_DIR}/vendor/xol/memory/pasrmanager)
file(GLOB_RECURSE root_files CONFIGURE_DEPENDS ${PASR_HIDL_ROOT}/*.hal)
list(APPEND root_files ${PASR_HIDL_ROOT}/current.txt)

set(generated_headers)
foreach(version 1.0 1.1)
  file(GLOB hal_files CONFIGURE_DEPENDS ${PASR_INTERFACE_DIR}/${version}/*.hal)
  set(outputs ${package_dir}/${version}/IPasrManager.h)
  if(EXISTS ${PASR_INTERFACE_DIR}/${version}/types.hal)
    list(APPEND outputs ${package_dir}/${version}/types.h)
  endif()
  # An older version's files are inputs of a newer one's; one hidl-gen at a
  # time, each writing only its own version's folder.
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${PASR_HIDL_GEN} -o ${PASR_GENERATED_HIDL_DIR} -L c++-headers
            -r vendor.xol.memory.pasrmanager:${PASR_INTERFACE_DIR}
            -r android.hidl:${PASR_HIDL_ROOT}
            vendor.xol.memory.pasrmanager@${version}
    DEPENDS ${hal_files} ${PASR_INTERFACE_DIR}/current.txt ${root_files} ${all_hal_files}
            ${generated_headers}
    COMMENT "hidl-gen: C++ headers of vendor.xol.memory.pasrmanager@${version}"
    VERBATIM)
  list(APPEND all_hal_files ${hal_files})
  list(APPEND generated_headers ${outputs})
endforeach()
add_custom_target(pasr_generate_interface_headers DEPENDS ${generated_headers})

# interface/current.txt as C++ initialisers: { "fqname", {0x.., ...} },
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PASR_INTERFACE_DIR}/current.txt)
file(STRINGS ${PASR_INTERFACE_DIR}/current.txt released_lines REGEX "^[0-9a-f]+ ")
set(hash_table "")
foreach(line IN LISTS released_lines)
  string(REGEX MATCH "^([0-9a-f]+) +([^ ]+)" _ "${line}")
  set(hex ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  string(LENGTH "${hex}" hex_length)
  if(NOT hex_length EQUAL 64)
    message(FATAL_ERROR "interface/current.txt: not a sha256: ${line}")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${hex}")
  string(APPEND hash_table "{\"${name}\", {${bytes}}},\n")
endforeach()
set(PASR_RELEASED_HASHES_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${PASR_RELEASED_HASHES_DIR}/pasr_released_hashes.inc
     CONTENT "${hash_table}")

add_library(pasr_interface_headers INTERFACE)
target_include_directories(pasr_interface_headers INTERFACE ${PASR_GENERATED_HIDL_DIR})
add_dependencies(pasr_interface_headers pasr_generate_interface_headers)
# The 1.1 header redeclares IBase's methods it inherits without "override"
# on some of them; Soong turns this clang warning off for every module.
target_compile_options(pasr_interface_headers INTERFACE
  $<$<CXX_COMPILER_ID:Clang>:-Wno-inconsistent-missing-override>)
