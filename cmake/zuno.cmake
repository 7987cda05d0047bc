# zuno_library(<target> [DEPS <targets or imported libraries>...] [PRIVATE_DEPS ...])
# Builds one static library from every .cpp of the calling folder; a folder links only what it may use.
# tools/check-deps.py checks the compiler's dependency records of every object against the same lists and
# refuses cycles.
function(zuno_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  zuno_record_library(${target} "${ARG_DEPS};${ARG_PRIVATE_DEPS}")
endfunction()

# Each library's folder and declared dependencies, written to <build>/zuno-libraries.txt for the dependency
# check: one line "target folder dep dep ...".
function(zuno_record_library target deps)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(line "${target} ${folder}")
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^(lib|platform|src)_")
      string(APPEND line " ${dep}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZUNO_LIBRARY_LINES "${line}")
endfunction()

function(zuno_write_library_graph)
  get_property(lines GLOBAL PROPERTY ZUNO_LIBRARY_LINES)
  list(JOIN lines "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/zuno-libraries.txt "${text}\n")
endfunction()
